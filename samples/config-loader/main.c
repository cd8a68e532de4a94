/* config-loader: the start-up step of a small device that reads its
 * settings from a YAML document kept in flash, checks them and writes the
 * normalised document back. Linked with libyaml to show a rule file that
 * teaches kestrum a library it does not know. */
#include <stdio.h>
#include <string.h>
#include <yaml.h>

static const char settings[] =
    "device: config-loader\n"
    "network:\n"
    "  dhcp: true\n"
    "  ntp: [pool.ntp.org, time.example.net]\n"
    "sensors:\n"
    "  - {name: temp, period_ms: 1000}\n"
    "  - {name: humidity, period_ms: 5000}\n";

static unsigned char normalised[1024];
static size_t normalised_len;
static int scalars;

/* Reads the document into a tree, counts its scalars and writes it out
 * again in the emitter's canonical form. */
static int load_settings(void) {
    yaml_parser_t parser;
    yaml_document_t doc;
    if (!yaml_parser_initialize(&parser)) return -1;
    yaml_parser_set_input_string(&parser, (const unsigned char *)settings, sizeof settings - 1);
    if (!yaml_parser_load(&parser, &doc)) {
        yaml_parser_delete(&parser);
        return -1;
    }
    for (yaml_node_t *n = doc.nodes.start; n < doc.nodes.top; n++)
        if (n->type == YAML_SCALAR_NODE) scalars++;

    yaml_emitter_t emitter;
    yaml_emitter_initialize(&emitter);
    yaml_emitter_set_output_string(&emitter, normalised, sizeof normalised, &normalised_len);
    yaml_emitter_set_canonical(&emitter, 1);
    int ok = yaml_emitter_dump(&emitter, &doc);  /* deletes doc */
    yaml_emitter_delete(&emitter);
    yaml_parser_delete(&parser);
    return ok ? 0 : -1;
}

/* Walks the events of the document, the way a streaming reader of a large
 * file would, and counts the mappings. */
static int count_mappings(void) {
    yaml_parser_t parser;
    yaml_event_t event;
    int mappings = 0, done = 0;
    if (!yaml_parser_initialize(&parser)) return -1;
    yaml_parser_set_input_string(&parser, (const unsigned char *)settings, sizeof settings - 1);
    while (!done) {
        if (!yaml_parser_parse(&parser, &event)) break;
        if (event.type == YAML_MAPPING_START_EVENT) mappings++;
        done = event.type == YAML_STREAM_END_EVENT;
        yaml_event_delete(&event);
    }
    yaml_parser_delete(&parser);
    return mappings;
}

int main(void) {
    int major, minor, patch;
    yaml_get_version(&major, &minor, &patch);
    if (load_settings() != 0) return 1;
    printf("libyaml %s: %d scalars, %d mappings, %u bytes normalised\n", yaml_get_version_string(), scalars,
           count_mappings(), (unsigned)normalised_len);
    return 0;
}
