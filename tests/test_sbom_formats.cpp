// The SBOMs beyond the specified CycloneDX document: SPDX 3.0.1, SPDX 2.3
// and CycloneDX with --extended. Each is read back with a real JSON parser
// and compared with the scan and the facts table, checked for references
// to undefined elements (SPDX 3), for reproducibility, and against the
// official schemas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/scan.h"
#include "report/cyclonedx_ext.h"
#include "report/sbom_model.h"
#include "base/sha512.h"
#include "report/spdx2.h"
#include "report/spdx3.h"
#include "test_report_support.h"

using namespace report_test;
using nlohmann::json;

namespace {

// The shared shape of every format writer: it writes one built model to a stream and returns 0 on
// success, as render expects.
typedef int (*writer_fn)(FILE *, const sbom_document &);

// kind is passed to sbom_model_build to choose the format, and validator names the checking script
// used for that format's files.
struct Format {
    const char *kind;
    writer_fn write;
    const char *validator;
};
const Format FORMATS[] = {
    {"spdx-3.0.1", sbom_write_spdx3, "validate-spdx"},
    {"spdx-2.3", sbom_write_spdx23, "validate-spdx"},
    {"cyclonedx", sbom_write_cyclonedx_ext, "validate-cyclonedx"},
};

// Builds the model for the format's kind from the findings, then writes it. A null author or
// SHA-512 leaves that option empty.
std::string render(const Format &f, const scan_findings &found, const char *author = nullptr,
                   const char *sha512 = nullptr) {
    sbom_options o = {1, author, sha512};
    sbom_document d;
    sbom_model_build(d, found, f.kind, o);
    return capture([&](FILE *out) { EXPECT_EQ(f.write(out, d), 0); });
}

// One scanned sample, kept for the whole suite.
struct Sample {
    // Points to a calloc'd result that this Sample owns. Copying is deleted so that the
    // destructor's scan_free and free run only once.
    scan_result *r = nullptr;
    // 128 hex digits of a SHA-512 plus the terminating NUL.
    char sha512[129] = "";
    std::vector<component_match> matches;
    const scan_findings &found() const { return *r->found; }
    Sample() = default;
    Sample(const Sample &) = delete;
    Sample &operator=(const Sample &) = delete;
    // A default-built Sample whose scan never started has r null, and then nothing is freed.
    ~Sample() {
        if (!r) return;
        scan_free(r);
        free(r);
    }
};

// Each sample is scanned once per run. std::map keeps element addresses stable across later
// insertions, so returned references stay valid until the static cache is destroyed at exit.
const Sample &sample(const char *name) {
    static std::map<std::string, Sample> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    // The Sample is built in place inside the map, because it cannot be copied in.
    Sample &s = cache[name];
    s.r = static_cast<scan_result *>(calloc(1, sizeof(scan_result)));
    const std::string path = std::string(KESTRUM_SOURCE_DIR) + "/samples/" + name;
    scan_file(path.c_str(), s.r);
    // A failed scan is recorded but the function carries on, so the following tests fail with that
    // error message.
    EXPECT_EQ(s.r->ok, 1) << s.r->error;
    // The SHA-512 is computed here over the scanned image's bytes, for passing to render as an
    // option.
    sha512_hex(s.r->elf.data, s.r->elf.size, s.sha512);
    s.matches.assign(s.r->matches, s.r->matches + s.r->match_count);
    return s;  // the scan stays loaded until the suite ends
}

// The checking scripts the repository carries.
std::string checker(const char *name) {
    // access with X_OK returns 0 only for an executable file. The empty string means the script is
    // absent, and callers skip on it.
    const std::string path = std::string(KESTRUM_TOOLS_DIR) + "/" + name;
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

const char *const SAMPLES[] = {"weather-node.elf", "update-gateway.elf"};

// What the facts table says a match's CPE must be ("" for none).
std::string expected_cpe(const component_match &m) {
    // Without facts for the rule, or facts without a CPE, the buffer stays "", which stands for no
    // CPE. Otherwise cpe_format builds it from the table's part, pair and version prefix together
    // with the match's version.
    const component_facts *f = component_facts_for(m.rule->name);
    char out[200] = "";
    if (f && f->cpe) cpe_format(out, sizeof out, f->cpe_part, f->cpe, f->cpe_version_prefix, m.version);
    return out;
}

std::string expected_licence(const component_match &m) {
    // The licence is picked by the match's version. Null means none is known, expressed as "".
    const licence_span *l = component_licence(component_facts_for(m.rule->name), m.version);
    return l ? l->expression : "";
}

std::string purl_of(const component_match &m) {
    if (!m.rule->purl) return "";
    // "@version" is added only when a version was found. A rule without a purl gives "".
    return m.version[0] ? std::string(m.rule->purl) + "@" + m.version : m.rule->purl;
}

TEST(SbomFormats, Spdx23AgreesWithTheScan) {
    // 1700000000 renders as 2023-11-14T22:13:20Z in every format below.
    EpochGuard epoch("1700000000");
    for (const char *name : SAMPLES) {
        const Sample &s = sample(name);
        const json doc = json::parse(render(FORMATS[1], s.found(), nullptr, s.sha512));
        EXPECT_EQ(doc["spdxVersion"], "SPDX-2.3");
        EXPECT_EQ(doc["creationInfo"]["created"], "2023-11-14T22:13:20Z");
        EXPECT_NE(doc["creationInfo"]["comment"].get<std::string>().find("No SBOM author"), std::string::npos);
        const json &pk = doc["packages"];
        // The image's package comes first, then one package per match in match order, hence the
        // offset of one below.
        ASSERT_EQ(pk.size(), s.matches.size() + 1) << name;
        EXPECT_EQ(pk[0]["name"], name);
        // SHA-256 is the first checksum and SHA-512 the second.
        EXPECT_EQ(pk[0]["checksums"][0]["checksumValue"], s.r->sha256);
        EXPECT_EQ(pk[0]["checksums"][1]["algorithm"], "SHA512");
        EXPECT_EQ(pk[0]["checksums"][1]["checksumValue"], s.sha512);
        std::set<std::string> contained;
        // Collects every CONTAINS target so that each component package can be checked as
        // contained.
        for (const json &rel : doc["relationships"])
            if (rel["relationshipType"] == "CONTAINS") contained.insert(rel["relatedSpdxElement"]);
        for (size_t k = 0; k < s.matches.size(); k++) {
            const component_match &m = s.matches[k];
            const json &p = pk[k + 1];
            EXPECT_EQ(p["name"], m.rule->name);
            // value with a default of "" lets an unversioned package simply lack versionInfo.
            EXPECT_EQ(p.value("versionInfo", ""), m.version);
            EXPECT_EQ(p["supplier"], std::string("Organization: ") + m.rule->supplier);
            const std::string lic = expected_licence(m);
            // A match with no known licence must say NOASSERTION, not leave the field out.
            EXPECT_EQ(p["licenseDeclared"], lic.empty() ? "NOASSERTION" : lic) << m.rule->name;
            std::string cpe, purl;
            for (const json &ref : p.value("externalRefs", json::array())) {
                // Only the first cpe23Type reference is compared, while the purl taken is the last
                // one listed.
                if (ref["referenceType"] == "cpe23Type" && cpe.empty()) cpe = ref["referenceLocator"];
                if (ref["referenceType"] == "purl") purl = ref["referenceLocator"];
            }
            EXPECT_EQ(cpe, expected_cpe(m)) << m.rule->name;
            EXPECT_EQ(purl, purl_of(m));
            // One annotation per evidence item, plus one more when a version was found.
            EXPECT_EQ(p["annotations"].size(), (size_t)m.n_evidence + (m.version[0] ? 1 : 0));
            EXPECT_TRUE(contained.count(p["SPDXID"])) << m.rule->name;
        }
    }
}

TEST(SbomFormats, Spdx3AgreesWithTheScan) {
    EpochGuard epoch("1700000000");
    const Sample &s = sample("weather-node.elf");
    const json doc = json::parse(render(FORMATS[0], s.found(), "sbom@example.com", s.sha512));
    std::map<std::string, json> by_id;
    for (const json &e : doc["@graph"])
        by_id[e.contains("spdxId") ? e["spdxId"].get<std::string>() : e["@id"].get<std::string>()] = e;
    std::vector<json> packages;
    for (const json &e : doc["@graph"])
        if (e["type"] == "software_Package") packages.push_back(e);
    // Packages are kept in graph order; the first is the image and the rest follow the matches.
    ASSERT_EQ(packages.size(), s.matches.size() + 1);
    EXPECT_EQ(packages[0]["software_primaryPurpose"], "firmware");
    EXPECT_EQ(packages[0]["verifiedUsing"][1]["hashValue"], s.sha512);
    EXPECT_EQ(by_id["_:creationinfo"]["created"], "2023-11-14T22:13:20Z");
    // The deployable form: the file, its name and both hashes.
    const json *file = nullptr;
    for (const json &e : doc["@graph"])
        if (e["type"] == "software_File") file = &e;
    ASSERT_NE(file, nullptr);
    EXPECT_EQ((*file)["name"], "weather-node.elf");
    EXPECT_EQ((*file)["verifiedUsing"][1]["hashValue"], s.sha512);
    // createdBy holds an id. With an e-mail author it leads to a Person that carries the address
    // as an external identifier.
    const json &author = by_id[by_id["_:creationinfo"]["createdBy"][0].get<std::string>()];
    EXPECT_EQ(author["type"], "Person");
    EXPECT_EQ(author["externalIdentifier"][0]["identifier"], "sbom@example.com");
    for (size_t k = 0; k < s.matches.size(); k++) {
        const component_match &m = s.matches[k];
        const json &p = packages[k + 1];
        EXPECT_EQ(p["name"], m.rule->name);
        EXPECT_EQ(p.value("software_packageVersion", ""), m.version);
        // suppliedBy is an id, so the agent's name is read from its element. originatedBy must
        // name the same agent.
        EXPECT_EQ(by_id[p["suppliedBy"].get<std::string>()]["name"], m.rule->supplier);
        EXPECT_EQ(p["originatedBy"][0], p["suppliedBy"]);
        std::string cpe;
        for (const json &x : p.value("externalIdentifier", json::array()))
            if (x["externalIdentifierType"] == "cpe23" && cpe.empty()) cpe = x["identifier"];
        EXPECT_EQ(cpe, expected_cpe(m)) << m.rule->name;
        EXPECT_EQ(p.value("software_packageUrl", ""), purl_of(m));
        // The declared licence and the evidence hang on the package by
        // relationship and annotation.
        std::string licence;
        size_t notes = 0;
        // Licence and evidence are separate graph elements, so the whole graph is scanned. A
        // hasDeclaredLicense relationship from the package leads to the expression element, and
        // annotations are counted by their subject.
        for (const json &e : doc["@graph"]) {
            if (e["type"] == "Relationship" && e["relationshipType"] == "hasDeclaredLicense" && e["from"] == p["spdxId"])
                licence = by_id[e["to"][0].get<std::string>()]["simplelicensing_licenseExpression"];
            if (e["type"] == "Annotation" && e["subject"] == p["spdxId"]) notes++;
        }
        EXPECT_EQ(licence, expected_licence(m)) << m.rule->name;
        EXPECT_EQ(notes, (size_t)m.n_evidence + (m.version[0] ? 1 : 0));
    }
}

// SPDX 3 checks its references only in the SHACL shapes the schema check
// leaves out: every IRI of the document's namespace and every blank node
// named anywhere must be an element of the graph, and the document must
// list every element but itself.
void expect_closed_graph(const json &doc, const std::string &label) {
    std::set<std::string> defined;
    std::string document_id;
    for (const json &e : doc["@graph"]) {
        const std::string id = e.contains("spdxId") ? e["spdxId"] : e["@id"];
        EXPECT_TRUE(defined.insert(id).second) << label << ": " << id << " defined twice";
        if (e["type"] == "SpdxDocument") document_id = id;
    }
    ASSERT_FALSE(document_id.empty()) << label;
    // The namespace is the document id up to and including its "#". Strings starting with it, or
    // with "_:", count as references.
    const std::string ns = document_id.substr(0, document_id.find('#') + 1);
    std::function<void(const json &, bool)> walk = [&](const json &v, bool is_id) {
        if (v.is_object()) {
            for (auto it = v.begin(); it != v.end(); ++it) walk(it.value(), it.key() == "spdxId" || it.key() == "@id");
        } else if (v.is_array()) {
            for (const json &x : v) walk(x, false);
        } else if (v.is_string() && !is_id) {
            const std::string s = v;
            if (s.rfind(ns, 0) == 0 || s.rfind("_:", 0) == 0) {
                EXPECT_TRUE(defined.count(s)) << label << ": " << s << " is referenced but not defined";
            }
        }
    };
    walk(doc, false);
    std::set<std::string> listed;
    for (const json &e : doc["@graph"])
        if (e["type"] == "SpdxDocument")
            for (const json &x : e["element"]) listed.insert(x);
    for (const std::string &id : defined)
        if (id != document_id && id != "_:creationinfo") {
            EXPECT_TRUE(listed.count(id)) << label << ": " << id << " is not an element of the document";
        }
}

// Hand-made findings that reach the odd corners: no supplier or purl, a
// version holding a quote, hostile texts, a licence that changed without a
// version to tell which, evidence of the --extended kinds, and no
// components at all.
component made(const char *name, const char *supplier, const char *purl, const char *cpe, const char *version,
               std::vector<evidence_item> evidence) {
    component c;
    c.name = name;
    c.supplier = supplier;
    c.purl = purl;
    c.cpe = cpe;
    c.score = 9;
    c.total = 12;
    c.confidence = 0.75;
    c.evidence = std::move(evidence);
    if (version[0]) {
        version_candidate v;
        v.version = version;
        v.source_text = std::string("/src/") + name + "-" + version + "/x.c";
        c.versions.push_back(v);
    }
    return c;
}

evidence_item ev(evidence_method m, const char *text, int32_t min_count = 0) {
    evidence_item e;
    e.method = m;
    e.text = text;
    e.min_count = min_count;
    return e;
}

// The name is cut after the last backslash only, so "sensor.elf" stays whole. Exactly one hash,
// SHA-256, is given, which is why other tests can replace hashes[0].
scan_findings findings(const char *path, std::vector<component> components) {
    scan_findings f;
    f.subject.path = path;
    const char *slash = strrchr(path, '\\');
    f.subject.name = slash ? slash + 1 : path;
    f.subject.file_size = 482304;
    f.subject.machine = 0x28;
    f.subject.architecture = "ARM 32-bit";
    f.subject.hashes.push_back(file_hash{"SHA-256", ABC_SHA});
    f.subject.symbols_scanned = 2817;
    f.subject.symbols_unattributed = 1930;
    f.components = std::move(components);
    return f;
}

// Order matters: tests take index 2 (unversioned Mbed TLS), 3 (FatFs) and 4 (hostile) by position.
std::vector<std::pair<std::string, scan_findings>> corner_cases() {
    const component freertos = made("FreeRTOS", "Amazon Web Services", "pkg:generic/freertos", "amazon:freertos",
                                    "10.4.6", {ev(EVIDENCE_SYMBOL_EXACT, "xTaskCreate"), ev(EVIDENCE_SYMBOL_PREFIX, "vTask", 5)});
    std::vector<std::pair<std::string, scan_findings>> v;
    v.push_back({"none", findings("sensor.elf", {})});
    v.push_back({"freertos", findings("sensor.elf", {freertos})});
    v.push_back({"mbedtls-unversioned",
                 findings("sensor.elf", {made("Mbed TLS", "Arm / TrustedFirmware", "pkg:generic/mbedtls", "arm:mbed_tls",
                                              "", {ev(EVIDENCE_SYMBOL_PREFIX, "mbedtls_", 3)})})});
    v.push_back({"fatfs", findings("sensor.elf", {made("FatFs", "FatFs project", "pkg:generic/fatfs", "", "0.15",
                                                       {ev(EVIDENCE_SYMBOL_EXACT, "f_mount")})})});
    // The second hostile component has an empty supplier and purl, a bare "x:y" CPE pair, a quoted
    // version, and evidence of the version-string and compilation-unit kinds.
    v.push_back({"hostile",
                 findings("C:\\fw\\se\"n\\sor\x01\xe9\xe2\x82\xac\xe2\x80\xae" "fle\xc2\x9b\x9b.elf",
                          {freertos, made("N\"a\\m\te\x08\x7f caf\xe9 \xe2\x81\xa7x\xe2\x81\xa9", "", "", "x:y", "1.2\"3",
                                          {ev(EVIDENCE_SYMBOL_EXACT, "q\"uote"), ev(EVIDENCE_SYMBOL_PREFIX, "ctl\x01\x1f\t", 3),
                                           ev(EVIDENCE_VERSION_STRING, "odd v1.2\"3 \xff"),
                                           ev(EVIDENCE_COMPILATION_UNIT, "odd.c")})})});
    return v;
}

TEST(SbomFormats, CornerCasesParseAndSayWhyAFieldIsMissing) {
    EpochGuard epoch("0");
    for (const auto &c : corner_cases()) {
        for (const Format &f : FORMATS) {
            const std::string label = c.first + "/" + f.kind;
            json doc;
            ASSERT_NO_THROW(doc = json::parse(render(f, c.second))) << label;
            if (std::string(f.kind) == "spdx-3.0.1") expect_closed_graph(doc, label);
        }
    }
    const auto cases = corner_cases();
    const json cdx = json::parse(render(FORMATS[2], cases[2].second));
    const json &mbed = cdx["components"][0];
    // Without a version, neither a CPE nor a licence is written, and properties say why each is
    // missing.
    EXPECT_FALSE(mbed.contains("cpe"));
    EXPECT_FALSE(mbed.contains("licenses"));
    std::map<std::string, std::string> props;
    for (const json &p : mbed["properties"]) props[p["name"]] = p["value"];
    EXPECT_NE(props["kestrum:cpe-omitted"].find("no version was found"), std::string::npos);
    EXPECT_NE(props["kestrum:licence-unknown"].find("changed between versions"), std::string::npos);
    const json fat = json::parse(render(FORMATS[2], cases[3].second));
    // The findings gave FatFs an empty CPE, yet the facts table supplies the pair and an "r"
    // prefix on the version.
    EXPECT_EQ(fat["components"][0]["cpe"], "cpe:2.3:a:elm-chan:fatfs:r0.15:*:*:*:*:*:*:*");
    EXPECT_EQ(fat["components"][0]["licenses"][0]["expression"], "LicenseRef-FatFs");
    const json spdx = json::parse(render(FORMATS[1], cases[3].second));
    EXPECT_EQ(spdx["hasExtractedLicensingInfos"][0]["licenseId"], "LicenseRef-FatFs");
    // The odd version holds a quote, which a CPE carries quoted; a rule the
    // table does not know keeps the database's pair.
    const json odd = json::parse(render(FORMATS[2], cases[4].second));
    // Inside the CPE the quote gets a backslash, and JSON then escapes both characters. The
    // component's CPE uses part o, while its third identity entry concludes the a-part form.
    EXPECT_EQ(odd["components"][1]["cpe"], "cpe:2.3:a:x:y:1.2\\\"3:*:*:*:*:*:*:*");
    EXPECT_EQ(odd["components"][0]["cpe"], "cpe:2.3:o:amazon:freertos:10.4.6:*:*:*:*:*:*:*");
    EXPECT_EQ(odd["components"][0]["evidence"]["identity"][2]["concludedValue"],
              "cpe:2.3:a:amazon:freertos:10.4.6:*:*:*:*:*:*:*");
}

// Controls and bidirectional formatting characters in names and paths are
// JSON escapes in every format, so that a person reading the document sees
// them; a reader of the document gets the same text back.
TEST(SbomFormats, InvisibleControlsAreEscapes) {
    EpochGuard epoch("0");
    const scan_findings hostile = corner_cases()[4].second;
    for (const Format &f : FORMATS) {
        const std::string text = render(f, hostile);
        // Raw forms that must not appear: the override, U+2067, U+2069, U+009B as UTF-8, and DEL.
        for (const char *raw : {"\xe2\x80\xae", "\xe2\x81\xa7", "\xe2\x81\xa9", "\xc2\x9b", "\x7f"})
            EXPECT_EQ(text.find(raw), std::string::npos) << f.kind << ": raw " << json(raw).dump();
        EXPECT_NE(text.find("\\u202efle\\u009b\\u009b.elf"), std::string::npos) << f.kind;
        EXPECT_NE(text.find("\\u007f caf\xc3\xa9 \\u2067x\\u2069"), std::string::npos) << f.kind;
        // nlohmann's dump writes non-ASCII text as raw UTF-8 by default, so the parsed-then-dumped
        // text shows that every character came back intact.
        const std::string back = json::parse(text).dump();
        EXPECT_NE(back.find("\xe2\x80\xae" "fle\xc2\x9b\xc2\x9b.elf"), std::string::npos) << f.kind;
        EXPECT_NE(back.find("\xc3\xa9 \xe2\x81\xa7x\xe2\x81\xa9"), std::string::npos) << f.kind;
    }
}

TEST(SbomFormats, CycloneDxExtendedCarriesTheBsiFields) {
    EpochGuard epoch("1700000000");
    const Sample &s = sample("weather-node.elf");
    for (const char *author : {"https://example.com/psirt", "sbom@example.com"}) {
        const json doc = json::parse(render(FORMATS[2], s.found(), author, s.sha512));
        const json &meta = doc["metadata"];
        EXPECT_EQ(meta["timestamp"], "2023-11-14T22:13:20Z");
        // A URL author becomes the manufacturer's URL and an e-mail author a contact address; the
        // test tells them apart by the leading "h".
        if (author[0] == 'h') {
            EXPECT_EQ(meta["manufacturer"]["url"][0], author);
        } else {
            EXPECT_EQ(meta["manufacturer"]["contact"][0]["email"], author);
        }
        // With an author given, metadata carries no properties. Without one, the property
        // kestrum:sbom-author appears instead, as the last checks show.
        EXPECT_FALSE(meta.contains("properties"));
        EXPECT_EQ(meta["component"]["hashes"][1]["alg"], "SHA-512");
        EXPECT_EQ(meta["component"]["hashes"][1]["content"], s.sha512);
        ASSERT_EQ(doc["components"].size(), s.matches.size());
        for (size_t k = 0; k < s.matches.size(); k++) {
            const json &c = doc["components"][k];
            EXPECT_EQ(c.value("cpe", ""), expected_cpe(s.matches[k]));
            const std::string lic = expected_licence(s.matches[k]);
            if (!lic.empty()) {
                EXPECT_EQ(c["licenses"][0]["expression"], lic);
            }
            EXPECT_TRUE(c["supplier"]["url"][0].get<std::string>().rfind("http", 0) == 0);
            EXPECT_EQ(c["manufacturer"]["url"], c["supplier"]["url"]);
            std::map<std::string, std::string> props;
            for (const json &p : c["properties"]) props[p["name"]] = p["value"];
            EXPECT_EQ(props["bsi:component:filename"], "weather-node.elf");
            EXPECT_EQ(props["bsi:component:executable"], "executable");
        }
        // One dependency entry lists every component, and the composition is marked incomplete.
        EXPECT_EQ(doc["dependencies"][0]["dependsOn"].size(), s.matches.size());
        EXPECT_EQ(doc["compositions"][0]["aggregate"], "incomplete");
    }
    const json anon = json::parse(render(FORMATS[2], s.found(), nullptr, s.sha512));
    EXPECT_FALSE(anon["metadata"].contains("manufacturer"));
    EXPECT_EQ(anon["metadata"]["properties"][0]["name"], "kestrum:sbom-author");
}

// Same image, same time: the same bytes. Another image or another format:
// other identifiers, all derived from the image's SHA-256.
TEST(SbomFormats, ReproducibleWithIdentifiersFromTheImage) {
    EpochGuard epoch("1700000000");
    const Sample &s = sample("weather-node.elf");
    std::set<std::string> namespaces;
    for (const Format &f : FORMATS) {
        const std::string a = render(f, s.found(), nullptr, s.sha512);
        EXPECT_EQ(a, render(f, s.found(), nullptr, s.sha512)) << f.kind;
        scan_findings other = s.found();
        // Only the SHA-256 changes here; the SHA-512 stays the same, so any difference must come
        // from that digest.
        other.subject.hashes[0].hex = ABC_SHA;
        const std::string b = render(f, other, nullptr, s.sha512);
        EXPECT_NE(a, b) << f.kind;
        const json doc = json::parse(a);
        if (doc.contains("documentNamespace")) namespaces.insert(doc["documentNamespace"]);
        if (doc.contains("serialNumber")) namespaces.insert(doc["serialNumber"]);
        if (doc.contains("@graph"))
            namespaces.insert(doc["@graph"][1]["spdxId"].get<std::string>().substr(0, 70));
    }
    // Three distinct identifiers: each format derives its own from the same image.
    EXPECT_EQ(namespaces.size(), 3u);
}

// The scan fixtures of the fuzz corpus that analyse (one image per rule and
// one with every rule matched, so every component's facts are written) and
// the evaluation set's real firmware in every form it ships in.
std::vector<std::string> corpus_images() {
    std::vector<std::string> paths;
    const std::string dir = std::string(KESTRUM_SOURCE_DIR) + "/fuzz/corpus/scan/";
    // Three named fixtures and 23 rule files make the first 26 paths, in a fixed order.
    for (const char *name : {"all-rules", "gcc-linked.o", "many-groups"}) paths.push_back(dir + name);
    for (int i = 0; i < 23; i++) paths.push_back(dir + "rule" + std::to_string(i));
    for (const char *sub : {"/samples/eval/images/", "/samples/eval/images/formats/"}) {
        const std::string folder = std::string(KESTRUM_SOURCE_DIR) + sub;
        if (DIR *d = opendir(folder.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.' && e->d_type == DT_REG) paths.push_back(folder + e->d_name);
            closedir(d);
        }
    }
    // readdir order is not specified, so only the directory entries after the 26 fixed paths are
    // sorted, which keeps the run order stable.
    std::sort(paths.begin() + 26, paths.end());
    return paths;
}

TEST(SbomFormats, EveryDocumentPassesTheOfficialSchema) {
    EpochGuard epoch("1700000000");
    ScratchFiles files;
    std::map<std::string, std::string> args;
    int n = 0;
    // Groups file names by validator script, so each script runs once over all its files. n keeps
    // the names unique.
    auto add = [&](const Format &f, const std::string &text) {
        args[f.validator] += " " + quoted(files.add("sbom-format-" + std::to_string(n++) + ".json", text));
    };
    int analysed = 0;
    std::set<std::string> components;
    for (const std::string &path : corpus_images()) {
        scan_result *r = static_cast<scan_result *>(calloc(1, sizeof(scan_result)));
        scan_options opts = scan_options_default();
        opts.extended = 1;  // the evaluation set holds 64-bit, big-endian and non-ELF inputs
        scan_file_with(path.c_str(), opts, r);
        // Images that fail to analyse are not counted, and their result is freed like every other.
        if (r->ok) {
            analysed++;
            for (const component &c : r->found->components) components.insert(c.name);
            for (const Format &f : FORMATS) {
                // Corpus images are rendered with an empty SHA-512 and a URL author.
                const std::string text = render(f, *r->found, "https://example.com/psirt", "");
                json doc;
                ASSERT_NO_THROW(doc = json::parse(text)) << path << " " << f.kind;
                if (std::string(f.kind) == "spdx-3.0.1") expect_closed_graph(doc, path);
                add(f, text);
            }
        }
        scan_free(r);
        free(r);
    }
    EXPECT_GE(analysed, 30);
    // The set of component names found across the corpus must have as many entries as
    // FINGERPRINT_DB_COUNT.
    EXPECT_EQ(components.size(), (size_t)FINGERPRINT_DB_COUNT) << "every rule's facts are written somewhere";
    for (const Format &f : FORMATS) {
        for (const char *name : SAMPLES) {
            const Sample &s = sample(name);
            add(f, render(f, s.found(), nullptr, s.sha512));
            add(f, render(f, s.found(), "https://example.com", s.sha512));
        }
        // Corner cases are rendered with an e-mail author, so both author kinds reach the schemas.
        for (const auto &c : corner_cases()) add(f, render(f, c.second, "a@b.example"));
    }
    for (const auto &a : args) {
        const std::string v = checker(a.first.c_str());
        // GTEST_SKIP leaves the whole test, so a missing script stops any validator still left to
        // run.
        if (v.empty()) GTEST_SKIP() << a.first << " is not available here";
        std::string log;
        EXPECT_EQ(run(v + a.second, &log), 0) << log;
    }
}

}  // namespace
