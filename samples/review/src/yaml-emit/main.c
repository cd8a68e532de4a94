/* yaml-emit: a sensor node that reports its readings as a YAML document
 * over its console. Of libyaml it uses only the emitter, built with -Os
 * and link-time optimisation, which leaves the emitter's helpers as local
 * symbols and none of the parser or loader. */
#include <string.h>

#include <yaml.h>

static char report[512];
volatile size_t report_len;

static int scalar(yaml_emitter_t *e, const char *text) {
    yaml_event_t ev;
    yaml_scalar_event_initialize(&ev, NULL, NULL, (yaml_char_t *)text, (int)strlen(text), 1, 1,
                                 YAML_PLAIN_SCALAR_STYLE);
    return yaml_emitter_emit(e, &ev);
}

int main(void) {
    static const char *const keys[] = {"node", "temperature", "humidity"};
    static const char *const values[] = {"n-17", "21.5", "40"};
    yaml_emitter_t e;
    yaml_event_t ev;
    size_t written = 0;
    yaml_emitter_initialize(&e);
    yaml_emitter_set_output_string(&e, (unsigned char *)report, sizeof report, &written);
    yaml_stream_start_event_initialize(&ev, YAML_UTF8_ENCODING);
    yaml_emitter_emit(&e, &ev);
    yaml_document_start_event_initialize(&ev, NULL, NULL, NULL, 1);
    yaml_emitter_emit(&e, &ev);
    yaml_mapping_start_event_initialize(&ev, NULL, NULL, 1, YAML_BLOCK_MAPPING_STYLE);
    yaml_emitter_emit(&e, &ev);
    for (int i = 0; i < 3; i++) {
        scalar(&e, keys[i]);
        scalar(&e, values[i]);
    }
    yaml_mapping_end_event_initialize(&ev);
    yaml_emitter_emit(&e, &ev);
    yaml_document_end_event_initialize(&ev, 1);
    yaml_emitter_emit(&e, &ev);
    yaml_stream_end_event_initialize(&ev);
    yaml_emitter_emit(&e, &ev);
    yaml_emitter_delete(&e);
    report_len = written;
    for (;;) {
    }
}
