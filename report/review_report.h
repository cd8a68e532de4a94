// The review (kestrum-cli --extended) in each output: sections of the text
// report and the HTML page, properties of the CycloneDX document. Never
// components: a near miss or a conflict is a question for a reviewer, not
// a finding.
#pragma once
#include <cstdio>
#include <string>
#include <utility>
#include <vector>
#include "identify/review.h"

void review_report_text(FILE *out, const review_findings *f);
void review_report_html(FILE *out, const review_findings *f);
// Writes the properties, each on its own line starting with indent and
// ending with ",\n" except the last, which ends with "\n". Writes nothing
// (and returns 0) when there is nothing to say; returns how many it wrote.
int review_report_properties(FILE *out, const review_findings *f, const char *indent);
// The same as name and value pairs, for the writers that build their own
// properties or annotations.
std::vector<std::pair<std::string, std::string>> review_report_property_list(const review_findings *f);
