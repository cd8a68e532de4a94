// A stream whose bytes stay in memory until the document is whole, so that
// a writer that fails part-way (memory ran out) has put nothing in a file,
// a pipe or a device, and the one write that follows is all or nothing.
#pragma once
#include <cstddef>
#include <cstdio>

struct memory_stream {
    FILE *f = nullptr;      // what the writer prints to
    char *data = nullptr;   // after memory_stream_close: the bytes printed
    size_t size = 0;
#ifdef _WIN32
    char name[260] = "";    // no memory stream in the C library: a private temporary file
#endif
};

// Opens m->f. False when there is no memory (or no temporary file) for it.
bool memory_stream_open(memory_stream *m);
// Closes m->f. True when every byte printed arrived: m->data then holds
// them (m->size bytes) until memory_stream_free. False when the buffer
// could not grow.
bool memory_stream_close(memory_stream *m);
// Writes the bytes of a closed stream (a const memory_stream *) to out, as
// safe_write's document_writer; out's error flag tells how it went.
void memory_stream_put(FILE *out, const void *doc);
// Releases the bytes (and a stream not yet closed).
void memory_stream_free(memory_stream *m);
