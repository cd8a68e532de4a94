#include "core/findings.h"

const std::string &component::version() const {
    static const std::string none;
    return versions.empty() ? none : versions[0].version;
}

const char *findings_sha256(const scan_findings &f) {
    for (const file_hash &h : f.subject.hashes)
        if (h.algorithm == "SHA-256") return h.hex.c_str();
    return "";
}
