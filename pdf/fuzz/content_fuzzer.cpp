// Fuzz target: the text search's readers of outside bytes. The input is
// tokenized as page content the way the search consumes it (operands
// collected in the operand table, numbers evaluated, operators compared),
// also cut into three content streams of one page that go on inside each
// other's arrays, parsed as a ToUnicode CMap whose map then maps the input,
// and split into codes by each built-in CMap. Only a crash or a sanitizer
// report is a finding.
#include <cstddef>
#include <cstdint>

#include "core/edge.h"
#include "font_data/builtin_cmaps.h"
#include "search/builtin_cmap.h"
#include "search/content_tokenizer.h"
#include "search/to_unicode_map.h"

using namespace quenz::pdf;

namespace {

void tokenize(const uint8_t* data, size_t size) {
    try {
        content_data_ptr content = new_content_stream_data(data, size);
        content_table_ptr operands = QuenzPdfNewContentTokenTable(k_operand_table_capacity);
        double sum = 0;
        while (content_token_ptr token = QuenzPdfContentStreamGetToken(*content)) {
            if (token->kind == k_content_number) sum += QuenzPdfContentTokenGetNumber(*token);
            if (token->kind != k_content_operator) {
                QuenzPdfContentTokenTableAdd(*operands, token.get());
                continue;
            }
            if (QuenzPdfIsOperatorToken(*token, "TJ") && operands->count > 0) {
                const QuenzPdfContentToken* array = operands->tokens[operands->count - 1];
                if (array->kind == k_content_array) {
                    for (uint32_t i = 0; i < array->payload.elements->count; ++i)
                        sum += array->payload.elements->tokens[i]->kind;
                }
            }
            QuenzPdfContentTokenTableClear(*operands);
        }
        static_cast<void>(sum);
    } catch (const pdf_error&) {
    }
}

// The input as a page's content in three streams of about equal length.
void tokenize_streams(const uint8_t* data, size_t size) {
    try {
        content_open_containers open;
        uint32_t elements = 0;
        for (size_t part = 0; part < 3; ++part) {
            const size_t from = size * part / 3, to = size * (part + 1) / 3;
            content_data_ptr content = new_content_stream_data(data + from, to - from);
            while (content_token_ptr token = QuenzPdfContentStreamGetToken(*content, open, part < 2)) {
                if (token->kind == k_content_array) elements += token->payload.elements->count;
            }
        }
        static_cast<void>(elements);
    } catch (const pdf_error&) {
    }
}

void to_unicode(const uint8_t* data, size_t size) {
    try {
        to_unicode_map_ptr map = parse_to_unicode_map(data, size);
        code_point_run run = GetTextCodeFromToUnicodeTable(*map, data, static_cast<uint32_t>(size));
        static_cast<void>(run);
    } catch (const pdf_error&) {
    }
}

void builtin_cmaps(const uint8_t* data, size_t size) {
    for (const QuenzPdfBuiltInCMap& cmap : g_BuiltInCMaps) {
        try {
            CMapText2CID(cmap, data, static_cast<uint32_t>(size));
        } catch (const pdf_error&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Out of memory is no finding here; everything else escapes and aborts.
    try {
        tokenize(data, size);
        tokenize_streams(data, size);
        to_unicode(data, size);
        if (size <= 4096) builtin_cmaps(data, size);
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
