// A host that loads the renderer's library with dlopen, draws a page and
// unloads the library again (hosts_test.cpp): the thread that started the
// worker goes with the library's code, and the host runs on.
//
//   docrender_unload_host LIBRARY PDF [DIRECTORY [images|host-files]]
//
// With DIRECTORY (the log's), the host frees nothing and releases nothing
// before it unloads the library: two documents stay loaded, one with a
// page and its image (left on purpose, as LeakSanitizer is told where it
// runs). Their workers are reaped then, and every descriptor
// the library opened is closed: the host has the descriptors it had
// before it loaded the library, and no child.
//
// images: four times over, the library is loaded, a document drawn into
// two large images that stay held and a small one that is freed (its file
// kept for the next drawing), and the library unloaded: no pixel file is
// left mapped ("pixel mappings after 4 unloads: 0").
//
// host-files: one document stays loaded; another is drawn and freed, and
// the host opens files of its own, which take the numbers it freed. The
// unload leaves them open and as the host wrote them.
//
// Exit status 0: the library is unloaded and its thread (named
// "docrender-spawn") is gone; 1: not (a line "FAIL: ..." says why); 2: usage or a file missing.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "QUENZ_APP_DOCRENDER.h"
#include "proc_text.h"

// Whether LeakSanitizer looks at the host's heap as it ends (it comes with
// AddressSanitizer): GCC says so by a macro, clang by its feature test.
#if defined(__SANITIZE_ADDRESS__)
#define UNLOAD_HOST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNLOAD_HOST_LEAK_CHECK 1
#endif
#endif
#ifdef UNLOAD_HOST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The name of the library's thread that starts workers.
constexpr const char* kSpawnThread = "docrender-spawn";

[[noreturn]] void fail(const std::string& what) {
    std::printf("FAIL: %s\n", what.c_str());
    std::fflush(stdout);
    std::_Exit(1);
}

// A handle the host leaves to the unloaded library on purpose: the leak
// check takes it, and all it holds, as kept rather than lost. Every other
// block of the heap is still checked.
void left_on_purpose(const void* handle) {
#ifdef UNLOAD_HOST_LEAK_CHECK
    __lsan_ignore_object(handle);
#else
    (void)handle;
#endif
}

// The process's threads named `name`.
int threads(const std::string& name) {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        // A thread may end while it is looked at.
        const std::string comm =
            docrender_proc::text_of(std::string("/proc/self/task/") + entry->d_name + "/comm");
        if (comm == name + "\n") ++count;
    }
    closedir(tasks);
    return count;
}

// This process's open descriptors, but the one that reads them.
std::string descriptors() {
    std::string found;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return "?";
    while (const dirent* entry = readdir(fds)) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(fds))
            found += std::string(entry->d_name) + " ";
    }
    closedir(fds);
    return found;
}

// This process's children, zombies among them.
int children() {
    int count = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return -1;
    const std::string parent = std::to_string(getpid());
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const std::string text = docrender_proc::text_of(std::string("/proc/") + entry->d_name + "/stat");
        const size_t end = text.rfind(')');
        if (end == std::string::npos) continue;
        // ") S PPID ..."
        const size_t ppid = text.find(' ', end + 2);
        if (ppid != std::string::npos && text.compare(ppid + 1, parent.size() + 1, parent + " ") == 0)
            ++count;
    }
    closedir(proc);
    return count;
}

template <class F>
F symbol(void* library, const char* name) {
    void* found = dlsym(library, name);
    if (found == nullptr) fail(std::string("no ") + name);
    return reinterpret_cast<F>(found);
}

// This process's open descriptors, but the one that reads them, as
// numbers.
std::vector<int> descriptor_numbers() {
    std::vector<int> found;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) fail("/proc/self/fd cannot be read");
    while (const dirent* entry = readdir(fds)) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(fds))
            found.push_back(std::atoi(entry->d_name));
    }
    closedir(fds);
    return found;
}

// The mappings of the renderer's pixel files in this process.
int pixel_mappings() {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find("quenz-docrender-page") != std::string::npos) ++count;
    return count;
}

std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The renderer's functions, found in the library loaded from `path`.
struct renderer {
    void* library = nullptr;
    decltype(&QuenzAppDocRenderEnvInit) env_init = nullptr;
    decltype(&QuenzAppDocRenderNewDoc) new_doc = nullptr;
    decltype(&QuenzAppDocRenderLoadDoc) load_doc = nullptr;
    decltype(&QuenzAppDocRenderFreeDoc) free_doc = nullptr;
    decltype(&QuenzAppDocRenderGetPage) get_page = nullptr;
    decltype(&QuenzAppDocRenderFreePage) free_page = nullptr;
    decltype(&QuenzAppDocRenderGetBitMap) get_bitmap = nullptr;
    decltype(&QuenzAppDocRenderFreeBitMap) free_bitmap = nullptr;

    renderer(const char* path, const char* directory);
    // A loaded document of `pdf`.
    QUENZ_APP_DOCRENDER_DOC_st* load(const std::string& pdf) const {
        QUENZ_APP_DOCRENDER_DOC_st* doc = new_doc(0);
        if (load_doc(doc, reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size(), nullptr) != 1)
            fail("the document did not load");
        return doc;
    }
    void unload() const {
        if (dlclose(library) != 0) fail(dlerror());
    }
};

renderer::renderer(const char* path, const char* directory) {
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) fail(dlerror());
    env_init = symbol<decltype(&QuenzAppDocRenderEnvInit)>(library, "QuenzAppDocRenderEnvInit");
    new_doc = symbol<decltype(&QuenzAppDocRenderNewDoc)>(library, "QuenzAppDocRenderNewDoc");
    load_doc = symbol<decltype(&QuenzAppDocRenderLoadDoc)>(library, "QuenzAppDocRenderLoadDoc");
    free_doc = symbol<decltype(&QuenzAppDocRenderFreeDoc)>(library, "QuenzAppDocRenderFreeDoc");
    get_page = symbol<decltype(&QuenzAppDocRenderGetPage)>(library, "QuenzAppDocRenderGetPage");
    free_page = symbol<decltype(&QuenzAppDocRenderFreePage)>(library, "QuenzAppDocRenderFreePage");
    get_bitmap = symbol<decltype(&QuenzAppDocRenderGetBitMap)>(library, "QuenzAppDocRenderGetBitMap");
    free_bitmap = symbol<decltype(&QuenzAppDocRenderFreeBitMap)>(library, "QuenzAppDocRenderFreeBitMap");
    QUENZ_APP_DOCRENDER_ENV_CONFIG_st config{0, static_cast<int32_t>(std::strlen(directory)),
                                             const_cast<char*>(directory)};
    env_init(&config);
}

int images(const char* path, const std::string& pdf, const char* directory) {
    constexpr int kCycles = 4;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        const renderer r(path, directory);
        QUENZ_APP_DOCRENDER_DOC_st* doc = r.load(pdf);
        left_on_purpose(doc);
        QUENZ_APP_DOCRENDER_PAGE_st* page = r.get_page(doc, 0);
        if (page == nullptr) fail("no page");
        left_on_purpose(page);
        // Two of 12 MB held, one small one freed: its file is kept.
        for (int held = 0; held < 2; ++held) {
            QUENZ_APP_DOCRENDER_BITMAP_st* large = r.get_bitmap(page, 0, 0, 1500, 2000, 0, 0xFFFFFFFF);
            if (large == nullptr) fail("no large drawing");
            left_on_purpose(large);
        }
        QUENZ_APP_DOCRENDER_BITMAP_st* small = r.get_bitmap(page, 0, 0, 100, 141, 0, 0xFFFFFFFF);
        if (small == nullptr) fail("no small drawing");
        r.free_bitmap(small);
        if (cycle == 1) std::printf("pixel mappings while loaded: %d\n", pixel_mappings());
        r.unload();
    }
    std::printf("pixel mappings after %d unloads: %d\n", kCycles, pixel_mappings());
    std::printf("children left: %d\n", children());
    return 0;
}

int host_files(const char* path, const std::string& pdf, const std::string& directory) {
    const renderer r(path, directory.c_str());
    left_on_purpose(r.load(pdf));  // stays loaded
    const std::vector<int> before = descriptor_numbers();
    QUENZ_APP_DOCRENDER_DOC_st* other = r.load(pdf);
    QUENZ_APP_DOCRENDER_PAGE_st* page = r.get_page(other, 0);
    QUENZ_APP_DOCRENDER_BITMAP_st* bitmap =
        page == nullptr ? nullptr : r.get_bitmap(page, 0, 0, 100, 141, 0, 0);
    if (bitmap == nullptr) fail("no drawing");
    const std::vector<int> used = descriptor_numbers();
    r.free_bitmap(bitmap);
    r.free_page(page);
    r.free_doc(other);
    if (descriptor_numbers() != before) fail("freeing the document left descriptors");
    // The host's files take the lowest numbers free, until they hold every
    // number the library freed.
    std::vector<int> freed;
    for (const int number : used)
        if (std::find(before.begin(), before.end(), number) == before.end()) freed.push_back(number);
    struct host_file {
        std::string path, text;
        int fd;
        dev_t device;
        ino_t inode;
    };
    std::vector<host_file> files;
    std::size_t taken = 0;
    while (taken < freed.size() && files.size() < 64) {
        const std::string name =
            "/host-file-" + std::to_string(getpid()) + "-" + std::to_string(files.size());
        host_file file{directory + name, "the host's file " + std::to_string(files.size()) + "\n", -1, 0, 0};
        file.fd = open(file.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        struct stat opened {};
        if (file.fd < 0 ||
            write(file.fd, file.text.data(), file.text.size()) != static_cast<ssize_t>(file.text.size()) ||
            fstat(file.fd, &opened) != 0)
            fail("no file of the host's");
        file.device = opened.st_dev;
        file.inode = opened.st_ino;
        taken += static_cast<std::size_t>(std::count(freed.begin(), freed.end(), file.fd));
        files.push_back(file);
    }
    std::printf("the host's files on the %zu numbers the library freed: %s\n", freed.size(),
                !freed.empty() && taken == freed.size() ? "all" : "not all");
    r.unload();
    bool kept = !files.empty();
    for (const host_file& file : files) {
        struct stat now {};
        kept = kept && fstat(file.fd, &now) == 0 && now.st_dev == file.device && now.st_ino == file.inode &&
               text_of(file.path) == file.text;
    }
    std::printf("the host's files after unloading: %s\n", kept ? "open and unchanged" : "closed or changed");
    std::printf("children left: %d\n", children());
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: docrender_unload_host LIBRARY PDF [DIRECTORY [images|host-files]]\n");
        return 2;
    }
    const bool left_loaded = argc == 4;
    const std::string pdf = docrender_proc::text_of(argv[2]);
    if (pdf.empty()) return 2;
    if (argc == 5) {
        const std::string mode = argv[4];
        const int status = mode == "images"       ? images(argv[1], pdf, argv[3])
                           : mode == "host-files" ? host_files(argv[1], pdf, argv[3])
                                                  : 2;
        if (status == 0) std::printf("OK\n");
        return status;
    }

    const std::string before = descriptors();
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) fail(dlerror());
    {
        auto env_init = symbol<decltype(&QuenzAppDocRenderEnvInit)>(library, "QuenzAppDocRenderEnvInit");
        auto env_release =
            symbol<decltype(&QuenzAppDocRenderEnvUnInit)>(library, "QuenzAppDocRenderEnvUnInit");
        auto new_doc = symbol<decltype(&QuenzAppDocRenderNewDoc)>(library, "QuenzAppDocRenderNewDoc");
        auto load_doc = symbol<decltype(&QuenzAppDocRenderLoadDoc)>(library, "QuenzAppDocRenderLoadDoc");
        auto free_doc = symbol<decltype(&QuenzAppDocRenderFreeDoc)>(library, "QuenzAppDocRenderFreeDoc");
        auto get_page = symbol<decltype(&QuenzAppDocRenderGetPage)>(library, "QuenzAppDocRenderGetPage");
        auto free_page = symbol<decltype(&QuenzAppDocRenderFreePage)>(library, "QuenzAppDocRenderFreePage");
        auto get_bitmap =
            symbol<decltype(&QuenzAppDocRenderGetBitMap)>(library, "QuenzAppDocRenderGetBitMap");
        auto free_bitmap =
            symbol<decltype(&QuenzAppDocRenderFreeBitMap)>(library, "QuenzAppDocRenderFreeBitMap");

        QUENZ_APP_DOCRENDER_ENV_CONFIG_st config{0, 0, nullptr};
        if (left_loaded) {
            config.log_directory = argv[3];
            config.log_directory_length = static_cast<int32_t>(std::strlen(argv[3]));
        }
        QUENZ_APP_DOCRENDER_ENV_st* env = env_init(left_loaded ? &config : nullptr);
        QUENZ_APP_DOCRENDER_DOC_st* doc = new_doc(0);
        if (load_doc(doc, reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size(), nullptr) != 1)
            fail("the document did not load");
        QUENZ_APP_DOCRENDER_PAGE_st* page = get_page(doc, 0);
        if (page == nullptr) fail("no page");
        QUENZ_APP_DOCRENDER_BITMAP_st* bitmap = get_bitmap(page, 0, 0, 100, 141, 0, 0xFFFFFFFF);
        if (bitmap == nullptr) fail("no drawing");
        if (left_loaded) {
            QUENZ_APP_DOCRENDER_DOC_st* other = new_doc(0);
            if (load_doc(other, reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size(), nullptr) != 1)
                fail("the second document did not load");
            std::printf("children while loaded: %d\n", children());
            for (const void* handle : {static_cast<const void*>(doc), static_cast<const void*>(page),
                                       static_cast<const void*>(bitmap), static_cast<const void*>(other)})
                left_on_purpose(handle);
        } else {
            free_bitmap(bitmap);
            free_page(page);
            free_doc(doc);
            env_release(env);
        }
    }
    std::printf("threads of the library while loaded: %d\n", threads(kSpawnThread));
    if (dlclose(library) != 0) fail(dlerror());
    if (dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) != nullptr) fail("the library is still loaded");
    std::printf("threads of the library after unloading: %d\n", threads(kSpawnThread));
    if (left_loaded) {
        const std::string after = descriptors();
        std::printf("descriptors the library left: %s\n",
                    after == before ? "none" : ("before " + before + "after " + after).c_str());
        std::printf("children left: %d\n", children());
    }
    // A thread left behind in code that is gone would end the host as it
    // woke up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (threads(kSpawnThread) != 0) fail("a thread of the library is left");
    std::printf("OK\n");
    return 0;
}
