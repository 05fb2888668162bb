#include "trust_cache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "verifier_internal.h"

namespace quenz::pdf_crypto {
namespace {

// What tells one state of the directory from another: each entry's name,
// inode, size and times, in name order; empty for a directory that is not
// there (which trusts nothing).
std::string fingerprint_of(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        // "." is the directory itself; ".." changes with the rest of the store.
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "..") names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string print;
    for (const std::string& name : names) {
        struct stat st {};
        if (stat((dir + "/" + name).c_str(), &st) != 0) st = {};
        print += name;
        print +=
            format_text("\n%llu %lld %lld.%09ld %lld.%09ld\n", static_cast<unsigned long long>(st.st_ino),
                        static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                        st.st_mtim.tv_nsec, static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
    }
    return print;
}

}  // namespace

std::shared_ptr<const trust_snapshot> trust_cache::get(const std::string& dir) {
    std::string print = fingerprint_of(dir);
    std::lock_guard<std::mutex> lock(mutex_);
    if (kept_ && dir == dir_ && print == fingerprint_) return kept_;
    auto fresh = std::make_shared<trust_snapshot>();
    std::string error;
    if (!platform::load_trust_dir(dir, &fresh->material, &error))
        fail(kTrust, "certificate chain not trusted: " + error);
    fresh->store = platform::make_x509_store(fresh->material);
    if (!fresh->store) fail(kNoMemory, "out of memory");
    dir_ = dir;
    fingerprint_ = std::move(print);
    kept_ = std::move(fresh);
    return kept_;
}

trust_cache& handler_trust() {
    static trust_cache cache;
    return cache;
}

}  // namespace quenz::pdf_crypto
