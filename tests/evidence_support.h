// Helpers shared by the tests of the evidence readers.
#pragma once
#include <cstdint>
#include <string>

#include "evidence/readers.h"

// Everything a sink holds that an output could show, as text, to compare
// two walks: the counts, the version kept per method, the first and the
// conflicting version, and every observation kept.
inline std::string sink_text(const ev_sink &s) {
    std::string t;
    for (size_t i = 0; i < s.comps.size(); i++) {
        const ev_component_state &c = s.comps[i];
        t += std::to_string(i) + ":";
        for (int32_t m = 0; m < 8; m++) t += " " + std::to_string(c.count[m]);
        t += " paths " + std::to_string(c.strong_paths) + "/" + std::to_string(c.weak_paths);
        for (int32_t m = 0; m < 8; m++)
            if (c.by_method[m].version[0]) t += " m" + std::to_string(m) + " " + c.by_method[m].version + "@" +
                                                std::to_string(c.by_method[m].offset) + " [" + c.by_method[m].text + "]";
        if (c.has_version) t += " first " + std::string(c.first_version.version) + "@" + std::to_string(c.first_version.offset) + " [" + c.first_version.text + "]";
        if (c.conflict) t += " other " + std::string(c.other_version.version) + "@" + std::to_string(c.other_version.offset) + " [" + c.other_version.text + "]";
        for (const ev_observation &o : c.kept)
            t += "\n  " + std::to_string(o.method) + " " + std::to_string(o.strong) + " " + std::to_string(o.offset) +
                 " " + o.version + " [" + o.text + "]";
        t += "\n";
    }
    return t;
}
