#include "form/object_stream_layout.h"

#include <algorithm>

#include "form/signature_checks.h"
#include "io/streams.h"
#include "syntax/parser.h"

namespace quenz::pdf::integrity {

namespace {

// Where the text of the member at `at` of the decoded data ends, or false
// when it does not parse.
bool member_end(document* doc, const objstm_cache_entry& stream, uint64_t at, uint64_t* end) {
    input_stream_ref data(stream_dup(stream.data));
    object* value = nullptr;
    if (stream_seek(data.get(), at) < 0 || parse_object(true, doc, data.get(), nullptr, &value) < 0)
        return false;
    obj_ref held(value);
    return stream_tell(data.get(), end) == 0;
}

}  // namespace

void check_object_stream_layout(document* doc, const objstm_cache_entry& stream) {
    const auto number = static_cast<ull>(stream.number);
    const auto& pairs = stream.pairs;
    if (static_cast<int64_t>(pairs.size()) < stream.n)
        refuse(k_changed, "object stream %llu lists %zu of the %lld objects its /N says", number,
               pairs.size(), static_cast<long long>(stream.n));

    pdf_vector<uint64_t> numbers;
    numbers.reserve(pairs.size());
    for (const auto& pair : pairs) numbers.push_back(pair.first);
    std::sort(numbers.begin(), numbers.end());
    const auto twice = std::adjacent_find(numbers.begin(), numbers.end());
    if (twice != numbers.end())
        refuse(k_changed, "object stream %llu lists object %llu twice", number, static_cast<ull>(*twice));

    for (size_t i = 1; i < pairs.size(); ++i)
        if (pairs[i].second <= pairs[i - 1].second)
            refuse(k_changed,
                   "object stream %llu lists object %llu at an offset no greater than object %llu's", number,
                   static_cast<ull>(pairs[i].first), static_cast<ull>(pairs[i - 1].first));

    // A reader that cuts each member at the next one's offset reads less
    // of a member that runs on past it than the others do.
    for (size_t i = 0; i + 1 < pairs.size(); ++i) {
        const uint64_t next = pairs[i + 1].second;
        if (pairs[i].second > UINT64_MAX - stream.first || next > UINT64_MAX - stream.first) break;
        uint64_t end = 0;
        if (member_end(doc, stream, stream.first + pairs[i].second, &end) && end > stream.first + next)
            refuse(k_changed, "object %llu of object stream %llu runs past where object %llu begins",
                   static_cast<ull>(pairs[i].first), number, static_cast<ull>(pairs[i + 1].first));
    }
}

}  // namespace quenz::pdf::integrity
