// What a document keeps to answer questions about its pages and their
// content again quickly: the index of its page tree, whether a page was
// searched by index without it, the text search's font records, and what
// the checks of its signatures share. All of it holds references into the
// object graph and goes before the graph.
#pragma once

struct QuenzPdfFontInfoTable;  // search/font_table.h

namespace quenz::pdf {

class page_index;  // document/page_index.h

namespace integrity {
class revision_facts;  // form/revision_facts.h
}

class form_cache {
public:
    form_cache() = default;
    form_cache(const form_cache&) = delete;
    form_cache& operator=(const form_cache&) = delete;
    ~form_cache() { clear(); }

    // The page index when it still holds (page_index::current()), else
    // nullptr.
    const page_index* current_pages() const noexcept;
    // Takes over a new page index (returned), freeing the one before.
    const page_index* adopt_pages(page_index* pages) noexcept;
    // Whether a page was searched by index before; it is from now on.
    bool note_page_search() noexcept;

    // The font records (made by the first font the text search accepts),
    // or nullptr.
    QuenzPdfFontInfoTable* font_table() const noexcept { return font_table_; }
    // Takes over the font records, freeing those before.
    void adopt_font_table(QuenzPdfFontInfoTable* table) noexcept;

    // What the checks of the document's signatures share, or nullptr.
    integrity::revision_facts* revision_facts() const noexcept { return revision_facts_; }
    // Takes the facts over (returned), freeing those before.
    integrity::revision_facts* adopt_revision_facts(integrity::revision_facts* facts) noexcept;

    // Frees the font records, the page index and the checks' facts.
    void clear() noexcept;

private:
    page_index* pages_ = nullptr;
    bool searched_page_ = false;
    QuenzPdfFontInfoTable* font_table_ = nullptr;
    integrity::revision_facts* revision_facts_ = nullptr;
};

}  // namespace quenz::pdf
