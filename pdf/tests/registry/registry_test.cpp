// Handler registries: order, growth, ids, unregistering, and handlers
// loaded from libraries by file name.
#include <chrono>
#include <cstring>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "registry/registries.h"
#include "test_support.h"

#ifndef QUENZ_TEST_HANDLER_OK
#error "the build names the test handler libraries"
#endif

namespace quenz::pdf::test {
namespace {

// Answers no to each name it is asked about, so a handler added by add_filter takes a place in the
// registry without being picked for a real filter.
int never(void*, uint32_t, const char*, QuenzPdfFile_st*, QuenzPdfObject_st*) {
    return 0;
}
void* no_instance(void*, uint32_t, const char*, QuenzPdfFile_st*, QuenzPdfObject_st*) {
    return nullptr;
}
int free_nothing(void*) {
    return 0;
}

// Gives just the three callbacks that registration insists on and null for the rest. A non-zero
// `front` puts the handler before the built-in ones, 0 puts it at the end. The caller unregisters
// the id, since later tests compare the list as a whole.
uint32_t add_filter(int front) {
    uint32_t id = 0;
    EXPECT_EQ(QuenzPdfRegisterStreamFilterHandler(front, nullptr, &never, &no_instance, &free_nothing,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &id),
              0);
    return id;
}

// A snapshot in registry order, which is the order the tests compare; the ids need not be
// ascending, as a handler put in front has a higher id than those after it.
std::vector<uint32_t> filter_ids() {
    std::vector<uint32_t> ids;
    stream_filter_handlers().for_each_id([&](uint32_t id) { ids.push_back(id); });
    return ids;
}

int verify_support(void*, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, uint32_t, const char*) {
    return 1;
}
// Here only to fill the required slot: the tests register it but do not dispatch to it, so it
// leaves its output pointers untouched.
int verify(void*, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, uint32_t, const char*,
           QuenzPdfInputStream_st*, const uint64_t*, uint32_t, const uint8_t*, uint32_t, uint8_t**, uint32_t*,
           int*, char**, char**) {
    return 0;
}

// Each registry numbers its own handlers from 1, built-in ones included. That is why the next
// stream filter gets 3, the first verify handler 1 and the next image handler 4.
TEST(Registries, BuiltInFiltersComeFirstAndIdsContinue) {
    std::vector<uint32_t> ids = filter_ids();
    // Fatal, unlike the checks after it, because the next two lines index into the vector.
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[0], 1u);  // FlateDecode
    EXPECT_EQ(ids[1], 2u);  // ASCIIHexDecode
    uint32_t id = add_filter(0);
    EXPECT_EQ(id, 3u);
    EXPECT_EQ(QuenzPdfUnregisterStreamFilterHandler(id), 0);
    uint32_t verify_id = 0;
    ASSERT_EQ(QuenzPdfRegisterVerifySignatureHandler(0, nullptr, &verify_support, &verify, &verify_id), 0);
    EXPECT_EQ(verify_id, 1u);
    EXPECT_EQ(QuenzPdfUnregisterVerifySignatureHandler(verify_id), 0);
    // BMP, GIF87a and GIF89a are built in.
    auto image_support = [](void*, QuenzPdfInputStream_st*) { return 0; };
    auto image_convert = [](void*, QuenzPdfFile_st*, QuenzPdfInputStream_st*, QuenzPdfObject_st**) {
        return -1;
    };
    std::vector<uint32_t> image_ids;
    image_handlers().for_each_id([&](uint32_t image_id) { image_ids.push_back(image_id); });
    EXPECT_EQ(image_ids, (std::vector<uint32_t>{1, 2, 3}));
    uint32_t image_id = 0;
    ASSERT_EQ(QuenzPdfRegisterImageHandler(0, nullptr, image_support, image_convert, &image_id), 0);
    EXPECT_EQ(image_id, 4u);
    EXPECT_EQ(QuenzPdfUnregisterImageHandler(image_id), 0);
}

// With base {1, 2} and new ids a = 3, b = 4, c = 5, the order is {5, 1, 2, 3, 4}; taking out a
// leaves {5, 1, 2, 4}. Removal closes the gap without reordering the others.
TEST(Registries, FrontOrderAndUnregisteringKeepTheRest) {
    std::vector<uint32_t> base = filter_ids();
    uint32_t a = add_filter(0), b = add_filter(0), c = add_filter(1);
    std::vector<uint32_t> expected = {c};
    expected.insert(expected.end(), base.begin(), base.end());
    expected.push_back(a);
    expected.push_back(b);
    EXPECT_EQ(filter_ids(), expected);
    EXPECT_EQ(QuenzPdfUnregisterStreamFilterHandler(a), 0);  // the middle one of a, b, c
    expected.erase(std::find(expected.begin(), expected.end(), a));
    EXPECT_EQ(filter_ids(), expected);
    // The id is gone after the first call, so a second one reports that and must not remove a
    // neighbour that moved into its place.
    EXPECT_EQ(QuenzPdfUnregisterStreamFilterHandler(a), QUENZ_PDF_E_NOT_FOUND);
    EXPECT_EQ(QuenzPdfUnregisterStreamFilterHandler(b), 0);
    EXPECT_EQ(QuenzPdfUnregisterStreamFilterHandler(c), 0);
    EXPECT_EQ(filter_ids(), base);
}

// Each array is filled past its first capacity by real registrations. The steps differ between
// registries: growing 32 by half would give 48, not 51, while 8 to 12 is by half and 16 to 32 is a
// doubling.
TEST(Registries, ArraysGrowAsEachRegistryPrescribes) {
    // Stream filters: 32, then 51; two are built in.
    std::vector<uint32_t> ids;
    while (filter_ids().size() < 32) ids.push_back(add_filter(0));
    // Exactly full: 32 handlers fit without growing, and only the 33rd below makes the array
    // larger.
    EXPECT_EQ(stream_filter_handlers().capacity(), 32u);
    ids.push_back(add_filter(0));
    EXPECT_EQ(stream_filter_handlers().capacity(), 51u);
    for (uint32_t id : ids) EXPECT_EQ(QuenzPdfUnregisterStreamFilterHandler(id), 0);

    // Images: 16, then 32 (three are built in).
    auto image_support = [](void*, QuenzPdfInputStream_st*) { return 0; };
    auto image_convert = [](void*, QuenzPdfFile_st*, QuenzPdfInputStream_st*, QuenzPdfObject_st**) {
        return -1;
    };
    // 17 plus the three built in are 20, more than 16 and still within 32, so exactly one growth
    // step is seen.
    std::vector<uint32_t> image_ids(17);
    for (uint32_t& id : image_ids)
        ASSERT_EQ(QuenzPdfRegisterImageHandler(0, nullptr, image_support, image_convert, &id), 0);
    EXPECT_EQ(image_handlers().capacity(), 32u);
    for (uint32_t id : image_ids) EXPECT_EQ(QuenzPdfUnregisterImageHandler(id), 0);

    // Ciphers: 8, then 12.
    auto make = [](void*, QuenzPdfFile_st*, QuenzPdfObject_st*) -> void* { return nullptr; };
    auto release = [](void*, void*) { return 0; };
    auto support = [](void*) { return 0; };
    // One more than the first capacity of 8, and few enough to stay within 12.
    std::vector<uint32_t> cipher_ids(9);
    for (uint32_t& id : cipher_ids)
        ASSERT_EQ(QuenzPdfRegisterCipherHandler(0, nullptr, make, release, support, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, &id),
                  0);
    EXPECT_EQ(cipher_handlers().capacity(), 12u);
    for (uint32_t id : cipher_ids) EXPECT_EQ(QuenzPdfUnregisterCipherHandler(id), 0);
}

// Random handlers take no `front` argument: a new one goes ahead of the older ones. Unregistering
// it uncovers the one before, so the answers go 2, then 1.
TEST(Registries, ListsUseTheNewestHandler) {
    auto first = [](void*, uint32_t, void*) { return 1; };
    auto second = [](void*, uint32_t, void*) { return 2; };
    uint32_t a = 0, b = 0;
    ASSERT_EQ(QuenzPdfRegisterRandomHandler(nullptr, first, &a), 0);
    ASSERT_EQ(QuenzPdfRegisterRandomHandler(nullptr, second, &b), 0);
    // Dispatches as a caller would: the predicate accepts the first record offered, its callback
    // is run, and the reference that select took is given back. 0 means that no handler was found,
    // which differs from both callbacks' answers.
    auto current = [] {
        random_registry::record* r = nullptr;
        random_handlers().select([](random_registry::record*) { return true; }, &r);
        int result = r ? r->fn<QuenzPdfGenerateRandomFunc>(random_slot::generate)(nullptr, 0, nullptr) : 0;
        record_release(r);
        return result;
    };
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(QuenzPdfUnregisterRandomHandler(b), 0);
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(QuenzPdfUnregisterRandomHandler(a), 0);
    EXPECT_EQ(QuenzPdfUnregisterRandomHandler(a), QUENZ_PDF_E_NOT_FOUND);
}

// The first three calls each leave out one required item and are otherwise valid, so the refusal
// can only come from that item. Nothing gets registered, hence nothing is unregistered at the end.
TEST(Registries, MissingCallbacksOrIdPointerAreRefused) {
    uint32_t id;
    EXPECT_EQ(QuenzPdfRegisterVerifySignatureHandler(0, nullptr, &verify_support, &verify, nullptr),
              QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfRegisterVerifySignatureHandler(0, nullptr, nullptr, &verify, &id),
              QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfRegisterStreamFilterHandler(0, nullptr, &never, nullptr, &free_nothing, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr, &id),
              QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfRegisterSearchTextHandler(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &id),
              QUENZ_PDF_E_ARGUMENT);
    // The library itself is a good one; without a place for the id the caller could not unregister
    // the handler later.
    EXPECT_EQ(QuenzPdfRegisterVerifySignatureHandlerByDll(0, QUENZ_TEST_HANDLER_OK, nullptr),
              QUENZ_PDF_E_ARGUMENT);
}

TEST(Registries, HandlerLibrariesByFileName) {
    uint32_t id = 0;
    EXPECT_EQ(QuenzPdfRegisterVerifySignatureHandlerByDll(0, "libQuenzPdfCryptoImpl_absent.so", &id),
              QUENZ_PDF_E_LIBRARY_LOAD);
    EXPECT_EQ(QuenzPdfRegisterVerifySignatureHandlerByDll(0, "", &id), QUENZ_PDF_E_LIBRARY_LOAD);
    // A null name counts as a library that cannot be loaded, like an absent file, and not as a bad
    // argument, unlike a null id pointer.
    EXPECT_EQ(QuenzPdfRegisterVerifySignatureHandlerByDll(0, nullptr, &id), QUENZ_PDF_E_LIBRARY_LOAD);

    // A library without VerifySignature is refused and unloaded again.
    EXPECT_EQ(QuenzPdfRegisterVerifySignatureHandlerByDll(0, QUENZ_TEST_HANDLER_INCOMPLETE, &id),
              QUENZ_PDF_E_LIBRARY_SYMBOL);
    // No record exists after the refusal that could close the library later, so the registering
    // call has to do it itself.
    EXPECT_EQ(mappings_containing("verify_handler_incomplete"), 0);

    // The same file twice: two records, two ids, loaded until the last goes.
    uint32_t a = 0, b = 0;
    ASSERT_EQ(QuenzPdfRegisterVerifySignatureHandlerByDll(0, QUENZ_TEST_HANDLER_OK, &a), 0);
    ASSERT_EQ(QuenzPdfRegisterVerifySignatureHandlerByDll(1, QUENZ_TEST_HANDLER_OK, &b), 0);
    EXPECT_NE(a, b);
    EXPECT_GT(mappings_containing("verify_handler_ok"), 0);
    verify_registry::record* chosen = nullptr;
    // select offers the records in registry order and stops at the first one the predicate
    // accepts. It hands that record out with a reference of its own, which the caller must
    // release.
    ASSERT_EQ(verify_signature_handlers().select(
                  [](verify_registry::record* r) {
                      auto support = r->fn<QuenzPdfVerifySignatureIsSupportFunc>(verify_slot::is_support);
                      return support(r->user_data, nullptr, nullptr, 0, "adbe.pkcs7.detached") != 0;
                  },
                  &chosen),
              0);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->id, b);  // put in front
    // Unregistering succeeds while a dispatch still holds a record: it drops the registry's
    // reference and does not wait for the holder.
    EXPECT_EQ(QuenzPdfUnregisterVerifySignatureHandler(a), 0);
    EXPECT_EQ(QuenzPdfUnregisterVerifySignatureHandler(b), 0);
    // Still in use by the dispatch above: the library stays until it ends.
    EXPECT_GT(mappings_containing("verify_handler_ok"), 0);
    // The last reference to b's record: the registry's went when b was unregistered, so this call
    // closes the library. `chosen` must not be used after it.
    record_release(chosen);
    EXPECT_EQ(mappings_containing("verify_handler_ok"), 0);
}

// What `step` answers on another thread, or `k_stayed_locked` when it does
// not end within 30 s (the thread is detached: a registry left locked would
// hold it forever).
constexpr int k_stayed_locked = 1000;
// `step` is copied into the thread and may run on after this function has returned, so it must not
// refer to the caller's locals. It must not throw either: an exception leaving a thread function
// ends the process.
template <class Step>
int on_another_thread(Step step) {
    // Shared between the thread and this call, because a detached thread may set its answer after
    // the wait has been given up and this frame is gone.
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> done = answer->get_future();
    std::thread([answer, step] { answer->set_value(step()); }).detach();
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return k_stayed_locked;
    return done.get();
}

// A handler's callback that throws (a C++ handler may) leaves neither the
// registry locked for other threads nor the dispatch's reference taken, so
// the handler's library is closed once it is unregistered.
TEST(Registries, AThrowingCallbackGivesBackTheLockAndTheReference) {
    uint32_t id = 0;
    ASSERT_EQ(QuenzPdfRegisterVerifySignatureHandlerByDll(0, QUENZ_TEST_HANDLER_OK, &id), 0);
    verify_registry::record* chosen = nullptr;
    // The exception has to come out of select unchanged, and `chosen` stays null, so the caller
    // has no reference to release.
    EXPECT_THROW(
        verify_signature_handlers().select(
            [](verify_registry::record*) -> bool { throw std::runtime_error("is-support failed"); }, &chosen),
        std::runtime_error);
    EXPECT_EQ(chosen, nullptr);
    // Asked from another thread because a lock this thread still held would stop only others
    // reliably. The step answers the first non-zero code, so 0 means that both registering and
    // unregistering went through.
    EXPECT_EQ(on_another_thread([] {
                  uint32_t other = 0;
                  int rc =
                      QuenzPdfRegisterVerifySignatureHandler(0, nullptr, &verify_support, &verify, &other);
                  return rc == 0 ? QuenzPdfUnregisterVerifySignatureHandler(other) : rc;
              }),
              0);

    ASSERT_EQ(
        verify_signature_handlers().select([id](verify_registry::record* r) { return r->id == id; }, &chosen),
        0);
    ASSERT_NE(chosen, nullptr);
    try {
        // Takes over the reference from select and gives it back in its destructor. As the handler
        // is unregistered inside the block, this is the last reference, and the library closes
        // while the exception unwinds.
        const verify_registry::held held(chosen);
        EXPECT_EQ(QuenzPdfUnregisterVerifySignatureHandler(id), 0);
        EXPECT_GT(mappings_containing("verify_handler_ok"), 0);
        throw std::runtime_error("verify failed");
    } catch (const std::runtime_error&) {
    }
    // Also covers the earlier select whose predicate threw: a reference lost there would keep the
    // library mapped even now.
    EXPECT_EQ(mappings_containing("verify_handler_ok"), 0);
}

// A filter handler whose is-support, new or free callback throws, as the
// row says.
enum class throws_in { nothing, support, make, release };
// The rows set the first two fields by position, so their order matters; the counters then start
// again from 0.
struct throwing_filter {
    throws_in where = throws_in::nothing;
    bool bad_alloc = false;
    int made = 0;
    int freed = 0;
};
// Global because the handler is registered with null user data, so the callbacks have no other way
// to reach the settings and counters.
throwing_filter g_throwing;
void throw_as_asked() {
    if (g_throwing.bad_alloc) throw std::bad_alloc();
    throw std::runtime_error("filter handler failed");
}
// The name is compared before anything is thrown. The handler stands in front of the built-in
// ones, so it is asked about /ASCIIHexDecode too and has to decline it for the hex link to be
// made.
int throwing_support(void*, uint32_t, const char* name, QuenzPdfFile_st*, QuenzPdfObject_st*) {
    if (std::strcmp(name, "Throwing") != 0) return 0;
    if (g_throwing.where == throws_in::support) throw_as_asked();
    return 1;
}
// Throws before counting: a `new` that failed made no instance, so no free is owed for it. The
// address returned serves only as a non-null instance.
void* throwing_new(void*, uint32_t, const char*, QuenzPdfFile_st*, QuenzPdfObject_st*) {
    if (g_throwing.where == throws_in::make) throw_as_asked();
    ++g_throwing.made;
    return &g_throwing;
}
// Counts before throwing, so that a free that fails still shows as having been called.
int throwing_free(void*) {
    ++g_throwing.freed;
    if (g_throwing.where == throws_in::release) throw_as_asked();
    return 0;
}

// The references to a filter record: the registry's, and one per link or
// dispatch that still holds it.
uint32_t filter_references(uint32_t id) {
    filter_record* r = nullptr;
    // select takes a reference for this look as well. With one live link the count reads 3 here:
    // the registry's, the link's and this one; the function answers 2.
    EXPECT_EQ(stream_filter_handlers().select([id](filter_record* c) { return c->id == id; }, &r), 0);
    if (!r) return 0;
    const filter_registry::held held(r);
    return r->refs - 1;  // not this look's own
}

// A stream filter handler's callback that throws fails the chain with the
// code the edge gives what it threw; the links made before it are freed,
// and the registry's lock and the dispatch's reference are given back. A
// free callback that throws still ends its link.
TEST(Registries, AThrowingFilterCallbackFailsTheChainWithTheEdgesCode) {
    uint32_t id = 0;
    ASSERT_EQ(
        QuenzPdfRegisterStreamFilterHandler(1, nullptr, &throwing_support, &throwing_new, &throwing_free,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &id),
        0);
    file_ptr file(QuenzPdfNewPdfFile());
    // The built-in hex link is made first and must go again.
    parsed dict = parse("<< /Filter [/ASCIIHexDecode /Throwing] >>");
    ASSERT_EQ(dict.rc, 0);
    input_stream_ptr data = memory_stream("");
    object_ptr stream(QuenzPdfNewStream(file.get(), dict.object.get(), data.get()));
    ASSERT_NE(stream, nullptr);
    // Throwing in is-support or `new` fails the chain. Throwing in free does not affect the row's
    // code, as that callback runs only when the finished chain is freed.
    struct row {
        throws_in where;
        bool bad_alloc;
        int rc;
    } rows[] = {
        {throws_in::support, false, QUENZ_PDF_E_GENERAL}, {throws_in::support, true, QUENZ_PDF_E_NO_MEMORY},
        {throws_in::make, false, QUENZ_PDF_E_GENERAL},    {throws_in::make, true, QUENZ_PDF_E_NO_MEMORY},
        {throws_in::nothing, false, QUENZ_PDF_OK},        {throws_in::release, false, QUENZ_PDF_OK},
    };
    for (const row& r : rows) {
        // Indexed by the value of throws_in, so the names must stay in the order of its
        // enumerators.
        const char* callbacks[] = {"nothing", "is-support", "new", "free"};
        const std::string what = std::string(callbacks[static_cast<int>(r.where)]) +
                                 (r.bad_alloc ? " throws bad_alloc" : " throws");
        g_throwing = {r.where, r.bad_alloc};
        QuenzPdfStreamFilter_st* chain = nullptr;
        EXPECT_EQ(QuenzPdfNewStreamFilter(QUENZ_PDF_FILTER_DECODE, 1, file.get(), stream.get(), &chain), r.rc)
            << what;
        EXPECT_EQ(chain != nullptr, r.rc == 0) << what;
        // A finished chain keeps one reference through its link, besides the registry's. After a
        // failure only the registry's may be left.
        EXPECT_EQ(filter_references(id), chain ? 2u : 1u) << what;
        // The failing rows pass null here. In the last row the free callback throws inside this
        // call, and the exception must not come out of it.
        QuenzPdfFreeStreamFilter(chain);
        // Both are 0 when is-support or `new` threw, since no instance was made.
        EXPECT_EQ(g_throwing.freed, g_throwing.made) << what;
        EXPECT_EQ(filter_references(id), 1u) << what;
    }
    EXPECT_EQ(on_another_thread([] {
                  uint32_t other = add_filter(0);
                  return QuenzPdfUnregisterStreamFilterHandler(other);
              }),
              0);
    EXPECT_EQ(QuenzPdfUnregisterStreamFilterHandler(id), 0);
}

TEST(Registries, RepeatedLoadingLeavesNoMappingsOrDescriptors) {
    // One load and unload before measuring, so that whatever the process sets up once on a first
    // load is not counted as a leak.
    uint32_t warm = 0;
    ASSERT_EQ(QuenzPdfRegisterVerifySignatureHandlerByDll(0, QUENZ_TEST_HANDLER_OK, &warm), 0);
    ASSERT_EQ(QuenzPdfUnregisterVerifySignatureHandler(warm), 0);
    // File-backed mappings only: allocators map anonymous memory as they go.
    int maps_before = mappings_containing(" /");
    int fds_before = open_descriptors();
    // A descriptor lost per round would add up to 1000. A library handle lost even once shows too,
    // as its file stays mapped. Each round covers both ways out: unregistering, and a refused
    // library.
    for (int i = 0; i < 1000; ++i) {
        uint32_t id = 0;
        ASSERT_EQ(QuenzPdfRegisterVerifySignatureHandlerByDll(0, QUENZ_TEST_HANDLER_OK, &id), 0);
        ASSERT_EQ(QuenzPdfUnregisterVerifySignatureHandler(id), 0);
        ASSERT_EQ(QuenzPdfRegisterVerifySignatureHandlerByDll(0, QUENZ_TEST_HANDLER_INCOMPLETE, &id),
                  QUENZ_PDF_E_LIBRARY_SYMBOL);
    }
    EXPECT_EQ(mappings_containing(" /"), maps_before);
    EXPECT_EQ(open_descriptors(), fds_before);
    // The shorter name matches both test libraries, the complete and the incomplete one.
    EXPECT_EQ(mappings_containing("verify_handler"), 0);
}

}  // namespace
}  // namespace quenz::pdf::test
