#include "pdf_writer.h"

#include <cstdio>

namespace quenz_test {

uint64_t pdf_writer::object(uint64_t number, const std::string& body, uint32_t generation) {
    const uint64_t at = text_.size();
    offsets_[number] = {at, generation};
    text_ += std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body + "\nendobj\n";
    return at;
}

uint64_t pdf_writer::classic(const std::string& trailer_entries, bool with_size) {
    const uint64_t highest = offsets_.empty() ? 0 : offsets_.rbegin()->first;
    const uint64_t at = text_.size();
    text_ += "xref\n0 " + std::to_string(highest + 1) + "\n";
    for (uint64_t n = 0; n <= highest; ++n) {
        const auto it = offsets_.find(n);
        char line[32];
        if (it == offsets_.end())
            std::snprintf(line, sizeof line, "%010d %05d f\r\n", 0, n == 0 ? 65535 : 0);
        else
            std::snprintf(line, sizeof line, "%010llu %05u n\r\n",
                          static_cast<unsigned long long>(it->second.first), it->second.second);
        text_ += line;
    }
    text_ += "trailer\n<< " + (with_size ? "/Size " + std::to_string(highest + 1) + " " : std::string()) +
             trailer_entries + " >>\n";
    last_xref_ = at;
    return at;
}

std::string pdf_writer::finish(uint64_t xref) {
    text_ += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return text_;
}

std::string build_pdf(const std::vector<std::string>& objects) {
    pdf_writer writer;
    for (size_t i = 0; i < objects.size(); ++i) writer.object(i + 1, objects[i]);
    return writer.finish(writer.classic("/Root 1 0 R"));
}

std::string stream_object(const std::string& dictionary, const std::string& data) {
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

}  // namespace quenz_test
