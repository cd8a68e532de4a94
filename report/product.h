// What the person who runs a scan says about the product an image belongs
// to. Every SBOM format writes it where its standard puts the described
// product; without it the documents name the image by its file name alone.
#pragma once

struct report_product {
    const char *name;              // null or empty: not given (so are the others)
    const char *version;
    const char *manufacturer;      // the organisation's name
    const char *manufacturer_url;  // its web address
};

// True when p is not null and holds at least one of the texts, so a writer
// adds the product's members only when something was said.
bool report_product_given(const report_product *p);

// The text of a member, or null when it is absent or empty.
const char *report_product_text(const char *value);
