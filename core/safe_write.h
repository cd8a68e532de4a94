// The one way both front ends write a document to a path the user named,
// so that no output target can lose data:
//  - a regular file (or a new one) is written to a temporary file in its
//    folder and renamed over it only once complete; a failure, or SIGINT,
//    SIGTERM or SIGHUP on the way, removes the temporary file and leaves
//    the old file as it was;
//  - an existing file is replaced only when the user could have opened it
//    for writing, keeping its mode (and, for root, its owner);
//  - a device, a pipe or a descriptor of this process named as a file
//    (/dev/stdout, /dev/stderr, /proc/self/fd/N, /dev/fd/N) is written in
//    place, never replaced: a descriptor is written where it stands, so a
//    log that standard output appends to keeps what it holds;
//  - a symbolic link, dangling or not, is written through, as a shell
//    redirection does: the file it names is created or replaced;
//  - the file being scanned is never the output.
#pragma once
#include <cstdio>
#include <string>

// What fills the document; the routine checks the stream for errors.
typedef void (*document_writer)(FILE *out, const void *ctx);

// safe_write's answer when path names the input file itself.
enum : int { SAFE_WRITE_SAME_AS_INPUT = -1 };

// Writes the document to path. input (may be null) is the file the
// document describes, refused as the output. Returns 0, an errno value
// (the system's reason; ENOMEM when memory ran out before a file was
// made), or SAFE_WRITE_SAME_AS_INPUT, before which nothing was written.
int safe_write(const char *path, const char *input, document_writer write, const void *ctx);

// Whether a and b name the same existing file (device and inode; on
// Windows the same full path).
bool same_file(const char *a, const char *b);

// A key that two paths share exactly when same_file holds for them, so
// that many paths can be compared through a hash set. False (and key
// untouched) when path names no existing file.
bool file_identity(const char *path, std::string *key);
