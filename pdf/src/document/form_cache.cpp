#include "document/form_cache.h"

#include "document/page_index.h"
#include "form/revision_facts.h"
#include "search/font_table.h"

namespace quenz::pdf {

const page_index* form_cache::current_pages() const noexcept {
    return pages_ && pages_->current() ? pages_ : nullptr;
}

const page_index* form_cache::adopt_pages(page_index* pages) noexcept {
    page_index::free(pages_);
    pages_ = pages;
    return pages_;
}

bool form_cache::note_page_search() noexcept {
    bool before = searched_page_;
    searched_page_ = true;
    return before;
}

void form_cache::adopt_font_table(QuenzPdfFontInfoTable* table) noexcept {
    QuenzPdfFreeFontInfoTable(font_table_);
    font_table_ = table;
}

integrity::revision_facts* form_cache::adopt_revision_facts(integrity::revision_facts* facts) noexcept {
    integrity::revision_facts::free(revision_facts_);
    revision_facts_ = facts;
    return revision_facts_;
}

void form_cache::clear() noexcept {
    // Font records hold references into the graph: they go first.
    QuenzPdfFreeFontInfoTable(font_table_);
    font_table_ = nullptr;
    adopt_revision_facts(nullptr);
    page_index::free(pages_);
    pages_ = nullptr;
    searched_page_ = false;
}

}  // namespace quenz::pdf
