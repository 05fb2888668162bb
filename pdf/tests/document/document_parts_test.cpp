// The parts a document handle is made of, each on its own invariants: the
// lookup index follows the cross-reference subsections, decoded object
// streams stay within a budget of bytes, queued updates stay apart from
// saved ones, the security state forgets verified passwords with a new
// Encrypt dictionary, and clearing the document leaves every part as new
// while the graph goes at once.
#include "document/document.h"
#include "document/pdf_builder.h"

namespace quenz::pdf::test {
namespace {

xref_subsection run_of(uint64_t first, size_t count, uint64_t offset) {
    xref_subsection sub;
    sub.first = first;
    for (size_t i = 0; i < count; ++i) sub.entries.push_back({offset + i, 0, xref_in_use});
    return sub;
}

TEST(DocumentParts, LookupIndexFollowsTheSubsections) {
    xref_source source;
    object_cache cache;
    EXPECT_TRUE(cache.index(source).empty());

    const uint32_t newest = source.open_section(100);
    source.add_subsection(run_of(3, 2, 10));
    EXPECT_EQ(cache.index(source).size(), 2u);

    // An older section read later: the index is stale and is rebuilt, in
    // number order with the newer entry of a number first.
    const uint32_t older = source.open_section(50);
    EXPECT_EQ(older, newest + 1);
    source.add_subsection(run_of(1, 3, 20));
    const auto& index = cache.index(source);
    ASSERT_EQ(index.size(), 5u);
    std::vector<uint64_t> numbers;
    for (const xref_slot& slot : index) numbers.push_back(slot.number);
    EXPECT_EQ(numbers, (std::vector<uint64_t>{1, 2, 3, 3, 4}));
    EXPECT_EQ(index[2].entry->value, 10u) << "the newest section decides for 3";
    EXPECT_EQ(index[3].entry->value, 22u);

    // A stream section opened inside the revision of the table before it.
    EXPECT_EQ(source.sections()[source.open_section(60, newest)].head, newest);
    EXPECT_EQ(source.sections()[older].head, older);

    release(source.clear());
    EXPECT_TRUE(cache.index(source).empty()) << "cleared subsections leave no stale entries";
}

// Kept by the bytes they hold, not by count: within the budget every
// stream stays whatever order its members are asked for in, past it the
// least recently used go first, and one larger than the whole budget is
// still kept, alone. A stream is found by its number and where its
// definition begins: two revisions' definitions of one number are two.
TEST(DocumentParts, DecodedObjectStreamsStayWithinABudget) {
    constexpr uint64_t mib = 1u << 20;
    object_cache cache;
    auto keep = [&](uint64_t number, uint64_t length, uint64_t budget) {
        auto* c = make_record<objstm_cache_entry>();
        c->number = number;
        c->offset = 100 * number;
        c->length = length;
        cache.keep_objstm(c, budget);
    };
    auto kept = [&](uint64_t number) { return cache.find_objstm(number, 100 * number) != nullptr; };

    for (uint64_t n = 1; n <= 16; ++n) keep(n, mib, 20 * mib);
    for (int round = 0; round < 2; ++round)
        for (uint64_t n = 1; n <= 16; ++n) EXPECT_TRUE(kept(n)) << n;
    EXPECT_EQ(cache.find_objstm(1, 999), nullptr);

    // 16 was asked for last, 1 first: 1 goes for 4 MiB more.
    keep(17, 4 * mib, 20 * mib);
    EXPECT_FALSE(kept(1));
    EXPECT_TRUE(kept(2));
    // 2 now the most recent: 3 and 4 go for 2 MiB more.
    keep(18, 2 * mib, 20 * mib);
    EXPECT_TRUE(kept(2));
    EXPECT_FALSE(kept(3));
    EXPECT_FALSE(kept(4));
    EXPECT_TRUE(kept(5));
    EXPECT_TRUE(kept(18));

    keep(19, 30 * mib, 20 * mib);
    EXPECT_TRUE(kept(19));
    for (uint64_t n : {2, 5, 17, 18}) EXPECT_FALSE(kept(n)) << n;
    // Decoded again (a load nested in its own decoding): the new one stays.
    keep(19, mib, 20 * mib);
    ASSERT_TRUE(kept(19));
    EXPECT_EQ(cache.find_objstm(19, 1900)->length, mib);
    cache.drop_objstms();
    EXPECT_FALSE(kept(19));
}

// While a reader holds what it reads, the streams it found or kept stay
// and only the others make room; one that would take the held ones past
// the budget is refused (-98) and freed, and the refusal is remembered
// until the next hold. Released, they go as any others.
TEST(DocumentParts, HeldObjectStreamsStayUntilReleased) {
    constexpr uint64_t mib = 1u << 20, budget = 8 * mib;
    object_cache cache;
    auto keep = [&](uint64_t number) {
        auto* c = make_record<objstm_cache_entry>();
        c->number = number;
        c->offset = 100 * number;
        c->length = 2 * mib;
        cache.keep_objstm(c, budget);
    };
    auto kept = [&](uint64_t number) { return cache.find_objstm(number, 100 * number) != nullptr; };

    keep(1);
    keep(2);
    cache.hold_objstms();
    cache.hold_objstm(cache.find_objstm(1, 100), budget);
    keep(3);
    keep(4);  // 2, held by nobody, makes room
    EXPECT_TRUE(kept(1));
    EXPECT_FALSE(kept(2));
    EXPECT_FALSE(cache.held_past_budget());
    try {
        keep(5);  // 1, 3 and 4 held: 6 MiB and more of 8
        ADD_FAILURE() << "a stream past the budget was kept";
    } catch (const pdf_error& e) {
        EXPECT_EQ(e.code(), QUENZ_PDF_E_REVISION_UNREADABLE);
        EXPECT_STREQ(e.reason(),
                     "the object streams the check reads decode to more than 8 MiB, too many to check");
    }
    EXPECT_TRUE(cache.held_past_budget());
    for (uint64_t n : {1, 3, 4}) EXPECT_TRUE(kept(n)) << n;
    EXPECT_FALSE(kept(5));
    cache.release_objstms();
    keep(6);
    keep(7);
    EXPECT_FALSE(kept(1)) << "released, the least recent goes";
    cache.hold_objstms();
    EXPECT_FALSE(cache.held_past_budget());
    cache.drop_objstms();
}

TEST(DocumentParts, SavedRunsStayApartFromQueuedOnes) {
    pdf_builder b = minimal_document();
    for (uint64_t n = 4; n <= 6; ++n) b.object(n, std::to_string(n));
    parsed_document d = parse_document(b.finish(b.classic("/Root 1 0 R")));
    ASSERT_EQ(d.rc, 0);
    update_state& update = d.file->update;
    EXPECT_FALSE(update.pending());
    EXPECT_EQ(update.written_end(), update.document_length());

    object_ptr four(QuenzPdfNewIndirectReference(d.file.get(), object_ptr(QuenzPdfNewNull()).get()));
    four->ref.number = 4;
    update.queue(four.get(), 4);
    EXPECT_TRUE(update.pending());
    update.mark_saved(update.document_length() + 100);
    EXPECT_FALSE(update.pending());
    EXPECT_TRUE(update.saved());
    EXPECT_EQ(update.written_end(), update.document_length() + 100);

    // Number 5 follows the saved run of 4 but opens a run of its own: a
    // save writes only what came after the last one.
    object_ptr five(QuenzPdfNewIndirectReference(d.file.get(), object_ptr(QuenzPdfNewNull()).get()));
    five->ref.number = 5;
    update.queue(five.get(), 5);
    ASSERT_EQ(update.runs().size(), 2u);
    EXPECT_EQ(update.first_unsaved(), 1u);
    EXPECT_EQ(update.runs()[1].first, 5u);
    EXPECT_EQ(update.runs()[0].objects.size(), 1u);
    EXPECT_TRUE(update.pending());

    // The queue and a fixed text keep references of their own.
    object_ptr array(QuenzPdfNewArray());
    const uint32_t refs = array->refs;
    update.add_fixed_text(array.get(), QuenzPdfDupString("[1]", -1), 3);
    EXPECT_EQ(array->refs, refs + 1);
    ASSERT_NE(update.fixed_text_of(array.get()), nullptr);
    EXPECT_EQ(std::string(update.fixed_text_of(array.get())->text), "[1]");
    update.clear(false);
    EXPECT_EQ(array->refs, refs);
    EXPECT_EQ(update.fixed_text_of(array.get()), nullptr);
    EXPECT_TRUE(update.runs().empty());
    EXPECT_FALSE(update.saved());
}

TEST(DocumentParts, SecurityStateOfANewEncryptDictionary) {
    security_state security;
    EXPECT_EQ(security.cipher_ready(), QUENZ_PDF_E_NO_CIPHER_HANDLER);
    EXPECT_FALSE(security.encrypted());

    object_ptr dict(QuenzPdfNewDictionary());
    security.note_encrypt_reference(7, 0);
    security.set_encrypt(dict.get());
    security.set_handler_kind(true, true);
    EXPECT_TRUE(security.encrypted());
    EXPECT_TRUE(security.password_required());
    security.password_verified(false);
    EXPECT_FALSE(security.password_required());
    EXPECT_TRUE(security.user_password_verified());
    EXPECT_FALSE(security.owner_password_verified());
    // Another Encrypt dictionary: what was verified no longer holds.
    security.set_encrypt(dict.get());
    EXPECT_TRUE(security.password_required());

    EXPECT_TRUE(security.is_encrypt_dictionary(7, 0, nullptr));
    EXPECT_FALSE(security.is_encrypt_dictionary(7, 1, nullptr));
    EXPECT_TRUE(security.is_encrypt_dictionary(8, 0, dict.get())) << "a direct Encrypt is known by identity";
    EXPECT_TRUE(security.metadata_in_clear());

    const uint32_t refs = dict->refs;
    security.clear();
    EXPECT_EQ(dict->refs, refs - 1);
    EXPECT_FALSE(security.encrypted());
    EXPECT_FALSE(security.is_encrypt_dictionary(7, 0, nullptr));
    EXPECT_FALSE(security.metadata_in_clear());
}

TEST(DocumentParts, ClearingLeavesEveryPartAsNew) {
    pdf_builder b = minimal_document();
    b.object(4, "<< /Title (t) >>");
    const std::string text = b.finish(b.classic("/Root 1 0 R /Info 4 0 R"));
    parsed_document d = parse_document(text);
    ASSERT_EQ(d.rc, 0);
    QuenzPdfFile_st* file = d.file.get();
    output_stream_ptr out(QuenzPdfNewMemoryOutputStream(0));
    ASSERT_EQ(QuenzPdfFileSetOutputStream(file, out.get()), 0);
    QuenzPdfObject_st* read = nullptr;
    ASSERT_EQ(QuenzPdfFileReadObject(file, 3, 0, &read), 0);
    object_ptr page(read);
    ASSERT_EQ(QuenzPdfFileAddUpdateObject(file, page.get()), 0);
    EXPECT_NE(file->source.info(), nullptr);
    EXPECT_EQ(std::string(file->source.version()), "1.7");
    EXPECT_FALSE(file->cache.index(file->source).empty());

    page.reset();
    document_clear(file, false);
    EXPECT_EQ(file->source.input(), nullptr);
    EXPECT_EQ(file->source.trailer(), nullptr);
    EXPECT_EQ(file->source.catalog(), nullptr);
    EXPECT_EQ(file->source.info(), nullptr);
    EXPECT_TRUE(file->source.sections().empty());
    EXPECT_EQ(file->source.next_free_number(), 1u);
    EXPECT_EQ(std::string(file->source.version()), "");
    EXPECT_TRUE(file->cache.index(file->source).empty());
    EXPECT_EQ(file->cache.loaded(3, 0), nullptr);
    EXPECT_FALSE(file->update.pending());
    EXPECT_EQ(file->update.output(), out.get()) << "the output stays for the next parse";

    // The same handle parses again and finds everything anew.
    input_stream_ptr again(memory_stream(text));
    ASSERT_EQ(QuenzPdfFileParse(file, again.get()), 0);
    EXPECT_NE(file->source.info(), nullptr);
}

}  // namespace
}  // namespace quenz::pdf::test
