// Documents for the search tests, written from object texts at test time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pdf_writer.h"
#include "test_support.h"

namespace quenz::pdf::test {

struct search_document {
    std::shared_ptr<std::string> bytes;
    input_stream_ptr input;
    file_ptr file;
    int rc = 0;  // of parsing
    QuenzPdfFile_st* get() const { return file.get(); }
};

// Object n (1-based) is objects[n-1]; object 1 is the catalog.
inline search_document open_objects(const std::vector<std::string>& objects) {
    search_document d;
    d.bytes = std::make_shared<std::string>(quenz_test::build_pdf(objects));
    d.input.reset(QuenzPdfNewMemoryInputStream(d.bytes->data(), 0, d.bytes->size(), 0));
    d.file.reset(QuenzPdfNewPdfFile());
    d.rc = QuenzPdfFileParse(d.file.get(), d.input.get());
    return d;
}

// A one-page document: catalog 1, Pages 2, page 3 with the resources
// text, content stream 4 and the extra objects from 5 on.
inline search_document one_page(const std::string& resources, const std::string& content,
                                const std::vector<std::string>& extra = {}) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " +
                                            resources + " /Contents 4 0 R >>",
                                        quenz_test::stream_object("", content)};
    objects.insert(objects.end(), extra.begin(), extra.end());
    return open_objects(objects);
}

// An indirect object of the document by number (resolved).
inline object_ptr object_number(QuenzPdfFile_st* file, uint64_t number) {
    QuenzPdfObject_st* o = nullptr;
    if (QuenzPdfDereferObjectByObjectNo(file, number, 0, &o) < 0) return nullptr;
    return object_ptr(o);
}

}  // namespace quenz::pdf::test
