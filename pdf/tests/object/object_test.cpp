// Object records: dictionary buckets and order, arrays, numbers, references,
// parent links and the two ways of freeing.
#include "object/object.h"

#include <cstring>
#include <functional>

#include "core/edge.h"
#include "document/document.h"
#include "object/object_access.h"
#include "test_support.h"

namespace quenz::pdf::test {
namespace {

// Copies the keys in the order the dictionary iterates them. If the size cannot be read, `n` stays
// 0 and the list is empty. A missing key shows as "?", so it spoils the comparison instead of
// crashing the test.
std::vector<std::string> keys_of(QuenzPdfObject_st* dict) {
    std::vector<std::string> keys;
    uint32_t n = 0;
    QuenzPdfObjectGetDictionarySize(dict, &n);
    for (uint32_t i = 0; i < n; ++i) {
        const char* k = nullptr;
        EXPECT_EQ(QuenzPdfObjectGetDictionaryKey(dict, i, &k), 0);
        keys.emplace_back(k ? k : "?");
    }
    return keys;
}

// The bucket is a remainder by 11, so it runs from 0 to 10. For a key of one byte it is that byte
// modulo 11: "M" is 77 and gives 0, "W" is 87 and gives 10. These numbers decide the order in
// which dictionaries iterate and are written, so a change of the hash changes output.
TEST(Dictionary, BucketsOfCommonKeys) {
    struct row {
        unsigned bucket;
        std::vector<const char*> keys;
    } rows[] = {
        {0, {"M"}},
        {1, {"Root", "Index", "N"}},
        {2, {"Fields"}},
        {3, {"Encrypt", "DecodeParms", "SigFlags", "P"}},
        {4, {"Pages", "Subtype", "F"}},
        {5, {"Info", "Contents", "AP"}},
        {6, {"Page", "First", "Ff"}},
        {7, {"Prev", "XRefStm", "Length", "SubFilter", "T", "Rect", "Annots"}},
        {8, {"Type", "Filter", "Parent"}},
        {9, {"Size", "Count", "V"}},
        {10, {"ID", "W", "ByteRange", "Reference", "Kids", "Rotate", "FT"}},
    };
    for (const row& r : rows)
        for (const char* key : r.keys)
            EXPECT_EQ(dictionary_hash_bucket(key, std::strlen(key)), r.bucket) << key;
    // An empty key has a bucket too. For the byte 0xE9 below, the signed value is -23, which as a
    // 32-bit number leaves 3 when divided by 11; the unsigned value 233 would leave 2.
    EXPECT_EQ(dictionary_hash_bucket("", 0), 0u);
    // Bytes count as signed: a key with a byte above 0x7F hashes differently
    // than it would unsigned.
    EXPECT_EQ(dictionary_hash_bucket("\xE9", 1), (uint32_t)(int8_t)0xE9 % 11);
}

// The keys go in as Type, Size, Root, Prev and come out by bucket: Root 1, Prev 7, Type 8, Size 9.
TEST(Dictionary, IteratesByBucketAndKeepsPlacesOnReplace) {
    file_ptr file(QuenzPdfNewPdfFile());
    object_ptr d(QuenzPdfNewDictionary());
    for (const char* key : {"Type", "Size", "Root", "Prev"})
        ASSERT_EQ(QuenzPdfAddIntegerInDictionary(file.get(), d.get(), key, 1), 0);
    EXPECT_EQ(keys_of(d.get()), (std::vector<std::string>{"Root", "Prev", "Type", "Size"}));

    // Replacing keeps the key's place and its key object, and releases the old value.
    QuenzPdfObject_st* old_value = nullptr;
    // The lookup hands out a reference of its own, so the old value outlives its replacement and
    // its count can be looked at.
    ASSERT_EQ(QuenzPdfDictionaryGetValue(file.get(), d.get(), "Prev", &old_value), 0);
    const char* key_before = nullptr;
    QuenzPdfObjectGetDictionaryKey(d.get(), 1, &key_before);
    ASSERT_EQ(QuenzPdfAddNameInDictionary(file.get(), d.get(), "Prev", "X"), 0);
    const char* key_after = nullptr;
    QuenzPdfObjectGetDictionaryKey(d.get(), 1, &key_after);
    // Compares the two pointers, not the text: the key at index 1 must be the very same one after
    // the replacement.
    EXPECT_EQ(key_before, key_after);
    EXPECT_EQ(old_value->refs, 1u);  // only ours is left
    QuenzPdfFreeObject(old_value);
    EXPECT_EQ(keys_of(d.get()), (std::vector<std::string>{"Root", "Prev", "Type", "Size"}));

    const char* k = nullptr;
    // Four entries have the indexes 0 to 3, so 4 is the first one out of range.
    EXPECT_EQ(QuenzPdfObjectGetDictionaryKey(d.get(), 4, &k), QUENZ_PDF_E_INDEX);
    EXPECT_EQ(QuenzPdfDictionaryDelete(file.get(), d.get(), "Absent"), QUENZ_PDF_E_NOT_FOUND);
    // "Root" is present, so the answer comes from the missing document and not from the lookup.
    EXPECT_EQ(QuenzPdfDictionaryDelete(nullptr, d.get(), "Root"), QUENZ_PDF_E_ARGUMENT);
}

// Keys in one bucket iterate in the order they were added. The test takes away the first of the
// chain, then the last, then the only one left, so each kind of unlinking is covered.
TEST(Dictionary, DeletingTheFirstOfAChainKeepsTheOthersInOrder) {
    file_ptr file(QuenzPdfNewPdfFile());
    object_ptr d(QuenzPdfNewDictionary());
    // Prev, Length and Rect share bucket 7.
    for (const char* key : {"Prev", "Length", "Rect", "Type"})
        QuenzPdfAddIntegerInDictionary(file.get(), d.get(), key, 2);
    ASSERT_EQ(QuenzPdfDictionaryDelete(file.get(), d.get(), "Prev"), 0);
    EXPECT_EQ(keys_of(d.get()), (std::vector<std::string>{"Length", "Rect", "Type"}));
    ASSERT_EQ(QuenzPdfDictionaryDelete(file.get(), d.get(), "Rect"), 0);
    ASSERT_EQ(QuenzPdfDictionaryDelete(file.get(), d.get(), "Length"), 0);
    EXPECT_EQ(keys_of(d.get()), (std::vector<std::string>{"Type"}));
    // "Annots" falls in bucket 7 as well, which has just become empty. It must start a new chain
    // there and iterate before "Type" in bucket 8.
    QuenzPdfAddIntegerInDictionary(file.get(), d.get(), "Annots", 3);
    EXPECT_EQ(keys_of(d.get()), (std::vector<std::string>{"Annots", "Type"}));
}

TEST(Dictionary, KindAndArgumentErrors) {
    file_ptr file(QuenzPdfNewPdfFile());
    object_ptr array(QuenzPdfNewArray());
    object_ptr one(QuenzPdfNewInteger(1));
    // Any value other than null will do. It is never followed, and it shows that the failing
    // lookup resets the output.
    QuenzPdfObject_st* v = reinterpret_cast<QuenzPdfObject_st*>(1);
    EXPECT_EQ(QuenzPdfDictionaryGetValue(file.get(), array.get(), "A", &v), QUENZ_PDF_E_NOT_DICTIONARY);
    EXPECT_EQ(v, nullptr);  // cleared first
    EXPECT_EQ(QuenzPdfDictionaryAdd(file.get(), array.get(), "A", one.get()), QUENZ_PDF_E_NOT_DICTIONARY);
    // Both the document and the kind are wrong here, and the document is checked first.
    EXPECT_EQ(QuenzPdfDictionaryAdd(nullptr, array.get(), "A", one.get()), QUENZ_PDF_E_ARGUMENT);
    object_ptr d(QuenzPdfNewDictionary());
    // Unlike adding and deleting, a lookup works without a document as long as no reference has to
    // be followed.
    EXPECT_EQ(QuenzPdfDictionaryGetValue(nullptr, d.get(), "A", &v), QUENZ_PDF_E_NOT_FOUND);
}

// Elements are held by reference, so `n` can go at the end of each round. The ninth element no
// longer fits the first 8 places and takes the capacity to 12.
TEST(Array, GrowsInsertsAndDeletes) {
    object_ptr a(QuenzPdfNewArray());
    EXPECT_EQ(a->array->capacity, 8u);
    for (int i = 0; i < 9; ++i) {
        object_ptr n(QuenzPdfNewInteger(i));
        ASSERT_EQ(QuenzPdfArrayAddElement(a.get(), n.get()), 0);
    }
    EXPECT_EQ(a->array->capacity, 12u);
    object_ptr x(QuenzPdfNewName(nullptr, "X"));
    // The array goes from 0..8 to 0, X, 1..8 with this insert, and the next one puts X at the end
    // as well. Deleting index 0 then leaves 10 elements with X at both ends, so the same object
    // sits in the array twice.
    ASSERT_EQ(QuenzPdfArrayInsertElement(a.get(), 1, x.get()), 0);
    ASSERT_EQ(QuenzPdfArrayInsertElement(a.get(), 1000, x.get()), 0);  // beyond the count appends
    ASSERT_EQ(QuenzPdfArrayDelete(a.get(), 0), 0);
    EXPECT_EQ(QuenzPdfArrayDelete(a.get(), 10), QUENZ_PDF_E_INDEX);
    EXPECT_EQ(written(a.get()), "[/X     1     2     3     4     5     6     7     8     /X]\n");
    uint32_t n = 0;
    QuenzPdfObjectGetArraySize(a.get(), &n);
    EXPECT_EQ(n, 10u);
    QuenzPdfObject_st* e = nullptr;
    EXPECT_EQ(QuenzPdfObjectGetArrayElement(nullptr, a.get(), 10, &e), QUENZ_PDF_E_INDEX);
    // The array hands out the stored object itself, not a copy, along with a reference that the
    // caller has to free. No document is needed because the element is not a reference.
    ASSERT_EQ(QuenzPdfObjectGetArrayElement(nullptr, a.get(), 0, &e), 0);
    EXPECT_EQ(e, x.get());
    QuenzPdfFreeObject(e);
    object_ptr d(QuenzPdfNewDictionary());
    EXPECT_EQ(QuenzPdfArrayAddElement(d.get(), x.get()), QUENZ_PDF_E_NOT_ARRAY);
}

// A real is sign * (integer + fraction / 10^digits): 2 with 75 and 2 digits is 2.75, and 5 with 2
// digits is 0.05. The fraction must be below 10^digits, so 123 with 2 digits is refused, and so is
// 5 with none. No digits at all gives an integer object.
TEST(Numbers, ConstructorsAndIntegerValues) {
    struct row {
        const char* what;
        int sign;
        uint64_t integer;
        uint32_t fraction, digits;
        const char* text;  // nullptr: no object
        uint32_t kind;
    } rows[] = {
        {"integer from a real without fraction", -1, 3, 0, 0, "-3", QUENZ_PDF_INTEGER},
        {"fraction without digits", 1, 3, 5, 0, nullptr, 0},
        {"bad sign", 2, 3, 5, 1, nullptr, 0},
        {"a real", -1, 2, 75, 2, "-2.75", QUENZ_PDF_REAL},
        {"leading zeros live in the count", 1, 0, 5, 2, "0.05", QUENZ_PDF_REAL},
        {"fraction longer than its count", 1, 0, 123, 2, nullptr, 0},
        {"more than 19 digits", 1, 0, 1, 20, nullptr, 0},
    };
    for (const row& r : rows) {
        object_ptr o(QuenzPdfNewReal(r.sign, r.integer, r.fraction, r.digits));
        if (!r.text) {
            EXPECT_FALSE(o) << r.what;
            continue;
        }
        ASSERT_TRUE(o) << r.what;
        EXPECT_EQ(kind(o.get()), r.kind) << r.what;
        EXPECT_EQ(written(o.get()), r.text) << r.what;
    }
    // Reading a real as an integer drops the fraction: -2.75 gives -2, where rounding down would
    // give -3.
    object_ptr real(QuenzPdfNewReal(-1, 2, 75, 2));
    int64_t v = 0;
    EXPECT_EQ(QuenzPdfObjectGetInteger(real.get(), &v), 0);
    EXPECT_EQ(v, -2);
    object_ptr name(QuenzPdfNewName(nullptr, "N"));
    EXPECT_EQ(QuenzPdfObjectGetInteger(name.get(), &v), QUENZ_PDF_E_NOT_INTEGER);
    uint32_t b;
    EXPECT_EQ(QuenzPdfObjectGetBoolean(name.get(), &b), QUENZ_PDF_E_NOT_BOOLEAN);
    // A null handle has no type, so every bit of the answer is set. It is not the PDF null object
    // either, which is a real object with a handle of its own.
    EXPECT_EQ(QuenzPdfObjectGetType(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(QuenzPdfObjectIsNull(nullptr), 0);
    object_ptr null_object(QuenzPdfNewNull());
    EXPECT_EQ(QuenzPdfObjectIsNull(null_object.get()), 1);
}

// The new document has no object 12, so the reference can be parsed but never resolved.
TEST(References, AMissingObjectFailsOnceAndForAll) {
    file_ptr file(QuenzPdfNewPdfFile());
    parsed p = parse("12 0 R");
    ASSERT_EQ(p.rc, 0);
    QuenzPdfObject_st* r = p.object.get();
    EXPECT_EQ(QuenzPdfObjectGetType(r), QUENZ_PDF_REFERENCE_BIT);  // kind not yet known
    uint64_t number;
    uint32_t generation;
    ASSERT_EQ(QuenzPdfGetObjectNumber(r, &number, &generation), 0);
    EXPECT_EQ(number, 12u);
    // Without a document there is nowhere to look, which is a different answer from looking and
    // finding nothing.
    EXPECT_EQ(QuenzPdfDereferObject(nullptr, r), QUENZ_PDF_E_GENERAL);
    EXPECT_EQ(QuenzPdfDereferObject(file.get(), r), QUENZ_PDF_E_UNRESOLVED);
    // The failed attempt is recorded in the reference itself. From then on it counts as tried and
    // not resolved, and the second call gives the same code.
    EXPECT_EQ(r->ref.attempted, 1);
    EXPECT_EQ(r->ref.resolved, 0);
    EXPECT_EQ(QuenzPdfDereferObject(file.get(), r), QUENZ_PDF_E_UNRESOLVED);
    int64_t v;
    // The value getters take no document. They report the reference as unresolved instead of
    // complaining about its kind.
    EXPECT_EQ(QuenzPdfObjectGetInteger(r, &v), QUENZ_PDF_E_UNRESOLVED);
    EXPECT_EQ(QuenzPdfDeepCopyIndirectReference(file.get(), r), nullptr);
    object_ptr seven(QuenzPdfNewInteger(7));
    EXPECT_EQ(QuenzPdfGetObjectNumber(seven.get(), &number, &generation), QUENZ_PDF_E_NOT_INDIRECT);

    // A dictionary value that is a reference needs a document.
    parsed d = parse("<< /A 12 0 R >>");
    QuenzPdfObject_st* value = nullptr;
    // A null document is accepted for a direct value or an absent key, but this value is a
    // reference and has to be followed.
    EXPECT_EQ(QuenzPdfDictionaryGetValue(nullptr, d.object.get(), "A", &value), QUENZ_PDF_E_GENERAL);
    EXPECT_EQ(QuenzPdfDictionaryGetValue(file.get(), d.object.get(), "A", &value), QUENZ_PDF_E_UNRESOLVED);
}

// The reference is made from a live object, so its kind is known from the start. A parsed
// reference carries the reference bit alone until it is resolved.
TEST(References, ANewIndirectReferenceCarriesItsTargetsKind) {
    file_ptr file(QuenzPdfNewPdfFile());
    object_ptr dict(QuenzPdfNewDictionary());
    object_ptr ref(document_new_indirect_reference(file.get(), dict.get()));
    EXPECT_EQ(QuenzPdfObjectGetType(ref.get()), QUENZ_PDF_REFERENCE_BIT | QUENZ_PDF_DICTIONARY);
    EXPECT_EQ(ref->ref.number, 1u);
    // The entry goes into the target, not into the reference. It is therefore visible through
    // `dict`, which is the same dictionary.
    EXPECT_EQ(QuenzPdfAddIntegerInDictionary(file.get(), ref.get(), "Size", 3), 0);  // through the reference
    int64_t v = 0;
    EXPECT_EQ(QuenzPdfDictionaryGetIntValue(file.get(), dict.get(), "Size", &v), 0);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(indirect_written(ref.get()), "1 0 obj\n<<\n\t/Size 3\n>>\nendobj\n");
}

// The search climbs from the string to its array, to the dictionary and on to the indirect object
// 7, which is what parse returned.
TEST(ParentLinks, FindTheIndirectHolderButNeverATrailerValue) {
    file_ptr file(QuenzPdfNewPdfFile());
    parsed p = parse("7 0 obj << /A [ (x) ] >> endobj ");
    ASSERT_EQ(p.rc, 0);
    QuenzPdfObject_st *array = nullptr, *string = nullptr;
    ASSERT_EQ(QuenzPdfDictionaryGetValue(file.get(), p.object.get(), "A", &array), 0);
    // The lookups give out references that the caller must free; the wrappers here take care of
    // that, also when a later ASSERT leaves the test early.
    object_ptr array_held(array);
    ASSERT_EQ(QuenzPdfObjectGetArrayElement(file.get(), array, 0, &string), 0);
    object_ptr string_held(string);
    // The holder found also comes with a reference of its own, hence the wrapper.
    object_ptr holder(QuenzPdfGetParentObjectForEncrypt(file.get(), string));
    EXPECT_EQ(holder.get(), p.object.get());

    // A value of the document's trailer belongs to no indirect object.
    parsed trailer = parse("<< /ID [ <0102> ] >>");
    file->source.replace_trailer(trailer.object.get());  // the document frees its trailer graph
    QuenzPdfObject_st* id = nullptr;
    ASSERT_EQ(QuenzPdfDictionaryGetValue(file.get(), trailer.object.get(), "ID", &id), 0);
    QuenzPdfObject_st* first = nullptr;
    ASSERT_EQ(QuenzPdfObjectGetArrayElement(file.get(), id, 0, &first), 0);
    EXPECT_EQ(QuenzPdfGetParentObjectForEncrypt(file.get(), first), nullptr);
    // These two references are given back while the document still exists. The trailer's wrapper
    // must then let go without freeing: the document owns that graph now, and the wrapper,
    // declared later, would otherwise free it first.
    QuenzPdfFreeObject(first);
    QuenzPdfFreeObject(id);
    trailer.object.release();  // freed with the document
}

// Parent links do not keep the parent alive. When the holder is destroyed before its element, the
// element's link has to be reset, or the search would follow a pointer to freed memory.
TEST(ParentLinks, AreClearedWhenTheHolderGoesFirst) {
    file_ptr file(QuenzPdfNewPdfFile());
    parsed p = parse("3 0 obj [ (kept) ] endobj ");
    ASSERT_EQ(p.rc, 0);
    QuenzPdfObject_st* string = nullptr;
    // This reference keeps the string alive after its array is gone.
    ASSERT_EQ(QuenzPdfObjectGetArrayElement(file.get(), p.object.get(), 0, &string), 0);
    p.object.reset();  // the array and the indirect object go; the string stays
    EXPECT_EQ(QuenzPdfGetParentObjectForEncrypt(file.get(), string), nullptr);
    QuenzPdfFreeObject(string);
}

// Builds a loop: the Pages node holds Kids, which holds a reference to each page, whose Parent
// leads back to the Pages node. All three pages share one `pages_ref`, so the forced free meets
// the same object by several ways and must free it only once.
TEST(ForceFree, FreesACyclicPageTreeExactlyOnce) {
    counted_library_memory counted;
    // Taken before the document is made. The inner block destroys the document again, so
    // everything allocated inside it must be gone when the counts are compared.
    long before = counted.live();
    {
        file_ptr file(QuenzPdfNewPdfFile());
        QuenzPdfObject_st* pages = QuenzPdfNewDictionary();
        QuenzPdfObject_st* pages_ref = document_new_indirect_reference(file.get(), pages);
        QuenzPdfObject_st* kids = QuenzPdfNewArray();
        for (int i = 0; i < 3; ++i) {
            QuenzPdfObject_st* page = QuenzPdfNewDictionary();
            QuenzPdfAddNameInDictionary(file.get(), page, "Type", "Page");
            QuenzPdfDictionaryAdd(file.get(), page, "Parent", pages_ref);  // back to the Pages node
            QuenzPdfObject_st* page_ref = document_new_indirect_reference(file.get(), page);
            QuenzPdfArrayAddElement(kids, page_ref);
            // Gives up the local references, so that each page is held only from within the graph.
            // `pages_ref` is the one reference kept, as the way into the cycle.
            QuenzPdfFreeObject(page_ref);
            QuenzPdfFreeObject(page);
        }
        QuenzPdfDictionaryAdd(file.get(), pages, "Kids", kids);
        QuenzPdfFreeObject(kids);
        QuenzPdfFreeObject(pages);
        // Reference counting alone would leak this cycle.
        EXPECT_EQ(QuenzPdfForceFreeObject(pages_ref), 0);
    }
    EXPECT_EQ(counted.live(), before);
}

// Destruction and forced freeing never recurse on depth.
TEST(Destruction, DeepNestingIsFreedWithoutRecursion) {
    // Deep enough that one stack frame for each level would be likely to exhaust the stack.
    constexpr int depth = 300000;
    // The same chain is built twice, once for the ordinary release and once for the forced one.
    for (bool forced : {false, true}) {
        QuenzPdfObject_st* inner = QuenzPdfNewArray();
        for (int i = 0; i < depth; ++i) {
            QuenzPdfObject_st* outer = QuenzPdfNewArray();
            ASSERT_EQ(QuenzPdfArrayAddElement(outer, inner), 0);
            // The outer array holds its own reference by now. After this release each level is
            // kept only by the one around it, and freeing the outermost array takes down the whole
            // chain.
            QuenzPdfFreeObject(inner);
            inner = outer;
        }
        // Too deep to write: refused, not a stack overflow.
        EXPECT_EQ(written(inner), "<error -1>");
        if (forced)
            EXPECT_EQ(QuenzPdfForceFreeObject(inner), 0);
        else
            EXPECT_EQ(QuenzPdfFreeObject(inner), 0);
    }
}

// The throwing forms and the code-returning accessors share their steps: each
// throwing form throws exactly the code its accessor answers, for every kind
// of handle, and an absent key is no exception.
TEST(Accessors, ThrowingFormsThrowTheCodesTheAccessorsAnswer) {
    file_ptr file(QuenzPdfNewPdfFile());
    // One entry for each case the lookups need: values of different kinds and a reference to an
    // object 12 that the document does not have. The array has the same mix.
    parsed d = parse("<< /I 5 /N /X /B true /R 12 0 R >>");
    parsed a = parse("[1 /X 12 0 R]");
    parsed r = parse("12 0 R");
    ASSERT_EQ(d.rc, 0);
    ASSERT_EQ(a.rc, 0);
    ASSERT_EQ(r.rc, 0);
    object_ptr seven(QuenzPdfNewInteger(7));
    object_ptr name(QuenzPdfNewName(nullptr, "X"));
    // Plain handles for the lambdas to copy; `d` and `a` go on owning the objects and outlive the
    // table.
    object* dict = d.object.get();
    object* array = a.object.get();
    document* doc = file.get();
    // Turns a step into a number that can be compared with an accessor's result: 0 if nothing was
    // thrown, else the code of the error. Only pdf_error is caught, so an exception of another
    // type fails the test.
    auto thrown = [](auto&& step) {
        try {
            step();
            return 0;
        } catch (const pdf_error& e) {
            return e.code();
        }
    };
    // One case: `answer` calls the accessor, `step` calls its throwing form, and both have to give
    // `code`, with 0 for success.
    struct row {
        const char* what;
        std::function<int()> answer;
        std::function<void()> step;
        int code;
    };
    // Makes two rows for a handle, one asking for a dictionary and one for an array. The inner
    // lambdas copy what they use, because they run long after this helper has returned and its
    // parameters are gone.
    auto views = [&](const char* what, object* h, int dictionary_code, int array_code) {
        return std::vector<row>{
            {what,
             [=] {
                 dict_record* x;
                 return as_dictionary(h, &x);
             },
             [=] { dict_of(h); }, dictionary_code},
            {what,
             [=] {
                 array_record* x;
                 return as_array(h, &x);
             },
             [=] { array_of(h); }, array_code},
        };
    };
    std::vector<row> rows;
    for (auto& v :
         {views("null handle", nullptr, QUENZ_PDF_E_ARGUMENT, QUENZ_PDF_E_ARGUMENT),
          views("integer", seven.get(), QUENZ_PDF_E_NOT_DICTIONARY, QUENZ_PDF_E_NOT_ARRAY),
          views("dictionary", dict, 0, QUENZ_PDF_E_NOT_ARRAY),
          views("array", array, QUENZ_PDF_E_NOT_DICTIONARY, 0),
          views("reference without target", r.object.get(), QUENZ_PDF_E_UNRESOLVED, QUENZ_PDF_E_UNRESOLVED)})
        rows.insert(rows.end(), v.begin(), v.end());
    auto entry = [&](const char* key, QuenzPdfFile_st* f, object* h, int code) {
        rows.push_back({key,
                        [=] {
                            // Starts as null because release also runs after a lookup that failed.
                            object* v = nullptr;
                            int rc = dictionary_get_value(f, h, key, &v);
                            release(v);
                            return rc;
                        },
                        [=] { entry_of(f, h, key); }, code});
    };
    entry("I", doc, dict, 0);
    entry("absent", doc, dict, QUENZ_PDF_E_NOT_FOUND);
    entry("R", doc, dict, QUENZ_PDF_E_UNRESOLVED);
    // This row runs after the same reference has already failed with a document, and the missing
    // document still has an answer of its own.
    entry("R", nullptr, dict, QUENZ_PDF_E_GENERAL);
    entry("I of an array", doc, array, QUENZ_PDF_E_NOT_DICTIONARY);
    entry("I of nothing", doc, nullptr, QUENZ_PDF_E_ARGUMENT);
    auto element = [&](uint32_t i, object* h, int code) {
        rows.push_back({"element",
                        [=] {
                            object* v = nullptr;
                            int rc = object_get_array_element(doc, h, i, &v);
                            release(v);
                            return rc;
                        },
                        [=] { element_of(doc, h, i); }, code});
    };
    // The array has three elements: index 1 is a name, index 2 the reference that cannot be
    // resolved, and index 3 the first one past the end.
    element(1, array, 0);
    element(2, array, QUENZ_PDF_E_UNRESOLVED);
    element(3, array, QUENZ_PDF_E_INDEX);
    element(0, dict, QUENZ_PDF_E_NOT_ARRAY);
    // Makes two rows for a key, one reading it as an integer and one as a name, so a value of the
    // wrong kind gets a row as well as one of the right kind.
    auto typed = [&](const char* key, int int_code, int name_code) {
        rows.push_back({key,
                        [=] {
                            int64_t v;
                            return dictionary_get_int_value(doc, dict, key, &v);
                        },
                        [=] { integer_entry_of(doc, dict, key); }, int_code});
        rows.push_back({key,
                        [=] {
                            const char* v;
                            return dictionary_get_name_value(doc, dict, key, &v);
                        },
                        [=] { name_entry_of(doc, dict, key); }, name_code});
    };
    typed("I", 0, QUENZ_PDF_E_NOT_NAME);
    typed("N", QUENZ_PDF_E_NOT_INTEGER, 0);
    typed("absent", QUENZ_PDF_E_NOT_FOUND, QUENZ_PDF_E_NOT_FOUND);
    typed("R", QUENZ_PDF_E_UNRESOLVED, QUENZ_PDF_E_UNRESOLVED);
    // Makes three rows for a handle: as a boolean, as an integer and as a name.
    auto values = [&](const char* what, object* h, int boolean_code, int integer_code, int name_code) {
        rows.push_back({what,
                        [=] {
                            uint32_t v;
                            return object_get_boolean(h, &v);
                        },
                        [=] { boolean_value_of(h); }, boolean_code});
        rows.push_back({what,
                        [=] {
                            int64_t v;
                            return object_get_integer(h, &v);
                        },
                        [=] { integer_value_of(h); }, integer_code});
        rows.push_back({what,
                        [=] {
                            const char* v;
                            return object_get_name(h, &v);
                        },
                        [=] { name_text_of(h); }, name_code});
    };
    values("null handle", nullptr, QUENZ_PDF_E_ARGUMENT, QUENZ_PDF_E_ARGUMENT, QUENZ_PDF_E_ARGUMENT);
    values("integer", seven.get(), QUENZ_PDF_E_NOT_BOOLEAN, 0, QUENZ_PDF_E_NOT_NAME);
    values("name", name.get(), QUENZ_PDF_E_NOT_BOOLEAN, QUENZ_PDF_E_NOT_INTEGER, 0);
    // The target is missing, so its kind cannot be judged: all three answer unresolved and none of
    // them a wrong kind.
    values("reference without target", r.object.get(), QUENZ_PDF_E_UNRESOLVED, QUENZ_PDF_E_UNRESOLVED,
           QUENZ_PDF_E_UNRESOLVED);
    // These rows change the shared dictionary and array, so they have to stay last in the table.
    // An element appended earlier would sit at index 3, where the element rows expect an index
    // error.
    auto edits = [&](const char* what, QuenzPdfFile_st* f, object* h, int dictionary_code, int array_code) {
        object* one = seven.get();
        rows.push_back({what, [=] { return dictionary_add(f, h, "New", one); },
                        [=] { put_entry(f, h, "New", one); }, dictionary_code});
        rows.push_back({what, [=] { return add_integer_in_dictionary(f, h, "New", 1); },
                        [=] { put_integer_entry(f, h, "New", 1); }, dictionary_code});
        rows.push_back(
            {what, [=] { return array_add_element(h, one); }, [=] { append_element(h, one); }, array_code});
    };
    edits("dictionary", doc, dict, 0, QUENZ_PDF_E_NOT_ARRAY);
    edits("array", doc, array, QUENZ_PDF_E_NOT_DICTIONARY, 0);
    // Adding to a dictionary needs a document, adding to an array does not take one. That is why
    // the array row still answers for the kind of the handle.
    edits("no document", nullptr, dict, QUENZ_PDF_E_ARGUMENT, QUENZ_PDF_E_NOT_ARRAY);
    edits("null handle", doc, nullptr, QUENZ_PDF_E_ARGUMENT, QUENZ_PDF_E_ARGUMENT);

    // The rows run in the order they were added, each with the accessor first. An edit that
    // succeeds is therefore done twice: the dictionary replaces its entry "New", the array grows
    // by two.
    for (const row& x : rows) {
        EXPECT_EQ(x.answer(), x.code) << x.what;
        EXPECT_EQ(thrown(x.step), x.code) << x.what;
    }
    // An absent key is an ordinary answer of the lookup itself.
    obj_ref absent;
    // entry_or_none answers an absent key with an empty reference, where entry_of throws not found
    // for the same key.
    EXPECT_NO_THROW(absent = entry_or_none(doc, dict, "absent"));
    EXPECT_FALSE(absent);
}

// Strings compare by value whether or not they hold their zero bytes: a
// parsed room of zeros (held: its bytes before the run) against a string
// holding every byte, against another room, and against values that differ
// only where one of the two holds nothing.
TEST(Strings, SameValueWhetherZerosAreHeldOrNot) {
    // Writes the head and then two hex digits for each zero byte: "AB" with 5000 gives a string of
    // 5001 bytes.
    auto room = [](const std::string& head_digits, size_t zero_bytes) {
        parsed p = parse("<" + head_digits + std::string(2 * zero_bytes, '0') + ">");
        EXPECT_EQ(p.rc, 0);
        // Makes sure that the parser really left out zeros. If it stored them all, the rows below
        // would compare two ordinary strings and prove nothing about rooms.
        EXPECT_LT(string_held(p.object.get()), p.object->string.length) << head_digits;
        // A member is not moved out by a plain return, so the move has to be written out.
        return std::move(p.object);
    };
    // Builds the counterpart: a string made from every one of its bytes, zeros included.
    auto whole = [](const std::string& bytes) {
        return object_ptr(new_string(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), form_hex));
    };
    const std::string zeros(5000, '\0');
    struct row {
        const char* what;
        object_ptr a, b;
        bool same;
    };
    // The false rows are chosen so that a shortcut would miss them. One pair has the same 5001
    // bytes of length and differs only in the last byte, 0x01 against a zero that is not held. In
    // another, heads of 1 and 3 bytes with 5001 and 4999 zeros both make 5002 bytes, and the
    // difference is at index 2.
    row rows[] = {
        {"a room and the same bytes held", room("AB", 5000), whole("\xAB" + zeros), true},
        {"the same bytes held and a room", whole("\xAB" + zeros), room("AB", 5000), true},
        {"two rooms alike", room("AB00CD", 5000), room("AB00CD", 5000), true},
        {"a held byte other than zero where the room holds none", room("AB", 5000),
         whole("\xAB" + zeros.substr(1) + "\x01"), false},
        {"the same, the other way round", whole("\xAB" + zeros.substr(1) + "\x01"), room("AB", 5000), false},
        {"rooms of two lengths", room("AB", 5000), room("AB", 5001), false},
        {"rooms with other heads", room("AB", 5000), room("AC", 5000), false},
        {"rooms with heads of two lengths", room("AB", 5001), room("AB00CD", 4999), false},
    };
    for (row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(same_string_bytes(r.a.get(), r.b.get()), r.same);
        // Copied whole, the two values compare as the strings did.
        std::string x(r.a->string.length, '\x55'), y(r.b->string.length, '\x55');
        // The buffers start out filled with 0x55, so a zero that the copy failed to write would
        // show up as a wrong byte.
        copy_string_bytes(r.a.get(), reinterpret_cast<uint8_t*>(x.data()));
        copy_string_bytes(r.b.get(), reinterpret_cast<uint8_t*>(y.data()));
        EXPECT_EQ(x == y, r.same);
        // The full length is read from the pointer that string_bytes returns, so the zeros have to
        // be there as well, also for a room that did not hold them before.
        EXPECT_EQ(x, std::string(reinterpret_cast<const char*>(string_bytes(r.a.get())), r.a->string.length));
    }
}

}  // namespace
}  // namespace quenz::pdf::test
