#include "report/product.h"

const char *report_product_text(const char *value) { return value != nullptr && value[0] != '\0' ? value : nullptr; }

bool report_product_given(const report_product *p) {
    return p != nullptr && (report_product_text(p->name) || report_product_text(p->version) ||
                            report_product_text(p->manufacturer) || report_product_text(p->manufacturer_url));
}
