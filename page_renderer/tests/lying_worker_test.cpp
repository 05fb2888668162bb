// What the renderer believes of its workers, through the C API in this
// process: a worker program that lies (lying_worker.cpp) answers what no
// document or page can be, and the call fails as for a worker that ended
// (-14; a load with 0), the worker ended and reaped, this process
// unharmed, the page not remembered as one that ran out. Answers at the
// very edge of what can be are believed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include "QUENZ_APP_DOCRENDER.h"
#include "QUENZ_APP_DOCRENDER_ptr.h"
#include "client/worker_program.h"
#include "pdf_fixture.h"
#include "protocol/worker_protocol.h"

namespace quenz_app_docrender {
namespace {

using quenz_app_docrender_ptr::bitmap_ptr;
using quenz_app_docrender_ptr::doc_ptr;
using quenz_app_docrender_ptr::page_ptr;

bool no_child_left() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// The renderer started with its warnings and errors logged in a directory
// of its own, its documents loaded by the lying program.
class LyingWorker : public ::testing::Test {
protected:
    void SetUp() override {
        set_worker_program_for_testing(DOCRENDER_LYING_WORKER_PROGRAM);
        dir_ = logs_.path();
        QUENZ_APP_DOCRENDER_ENV_CONFIG_st config{};
        config.log_level = 1;  // debug: warnings and errors
        config.log_directory = &dir_[0];
        config.log_directory_length = static_cast<int32_t>(dir_.size());
        env_ = QuenzAppDocRenderEnvInit(&config);
    }
    void TearDown() override {
        QuenzAppDocRenderEnvUnInit(env_);
        set_worker_program_for_testing(DOCRENDER_WORKER_PROGRAM);
    }

    // Every line logged so far.
    std::string log() const {
        std::string lines;
        DIR* files = opendir(dir_.c_str());
        if (files == nullptr) return lines;
        while (const dirent* entry = readdir(files))
            if (entry->d_name[0] != '.') lines += docrender_test::read_file(dir_ + "/" + entry->d_name);
        closedir(files);
        return lines;
    }
    // The lines logged since `before` (an earlier log()).
    std::string log_since(const std::string& before) const { return log().substr(before.size()); }

    // A document whose words tell the lying worker what to answer; null
    // when it does not load.
    static doc_ptr load(const std::string& words, int* code = nullptr) {
        const std::string text = "%PDF-1.7\n" + words + "\n";
        doc_ptr doc(QuenzAppDocRenderNewDoc(0));
        const int loaded = QuenzAppDocRenderLoadDoc(
            doc.get(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr);
        if (code != nullptr) *code = loaded;
        return loaded == 1 ? std::move(doc) : nullptr;
    }

    docrender_test::temp_dir logs_;
    std::string dir_;
    QUENZ_APP_DOCRENDER_ENV_st* env_ = nullptr;
};

// Words padded with blanks to a document of exactly `size` bytes.
std::string of_size(const std::string& words, std::size_t size) {
    const std::string text = "%PDF-1.7\n" + words + "\n";
    return words + std::string(size - text.size(), ' ');
}

TEST_F(LyingWorker, AnImpossibleLoadIsNoLoad) {
    const struct {
        const char* what;
        std::string words;
        const char* reason;  // after "document not loaded (its worker answered "
    } rows[] = {
        {"a page count of INT_MAX", "pages=2147483647",
         "a page count of 2147483647, more than a document of 26 bytes can hold, ended by signal 9"},
        {"a negative page count", "pages=-7", "a page count of -7, ended by signal 9"},
        {"one page more than its bytes can decode to", of_size("pages=80001", 1000),
         "a page count of 80001, more than a document of 1000 bytes can hold"},
        {"the ready stage again: its budget counted afresh", "stages=RLR", "stage 'R' after 'L'"},
        {"no ready stage", "stages=L", "stage 'L' first"},
        {"a stage no load has", "stages=RLX", "stage 88 after 'L'"},
        {"the form's stage beyond the end", "stages=RLFF", "stage 'F' after 'F'"},
        {"loaded before its form", "stages=RL", "a loaded document after stage 'L'"},
        {"loaded before it was read", "stages=R", "a loaded document after stage 'R'"},
        {"loaded before it began", "stages=-", "stage 45 first"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string before = log();
        int code = 0;
        EXPECT_EQ(load(row.words, &code), nullptr);
        EXPECT_EQ(code, QUENZ_APP_DOCRENDER_FAIL);
        const std::string lines = log_since(before);
        EXPECT_NE(lines.find(std::string("document not loaded (its worker answered ") + row.reason),
                  std::string::npos)
            << lines;
        EXPECT_TRUE(no_child_left());
    }
    // At the edge: 80 pages a byte, the 32 bytes of each decoded from the
    // 2,560th part of them.
    doc_ptr full = load(of_size("pages=80000", 1000));
    ASSERT_NE(full, nullptr);
    int count = 0;
    EXPECT_EQ(QuenzAppDocRenderGetPageCount(full.get(), &count), 1);
    EXPECT_EQ(count, 80000);
    EXPECT_NE(load("pages=0"), nullptr) << "a document may have no page";
}

// A load whose form runs out of its budget, before its worker said the
// form was loaded or after (its answer yet to come), loads again without
// its form: it is no document that failed to load.
TEST_F(LyingWorker, AFormThatRunsOutIsDroppedWhateverTheLastStage) {
    for (const char* words : {"form_spin_ms=600000", "stages=RL form_spin_ms=600000"}) {
        SCOPED_TRACE(words);
        const std::string before = log();
        doc_ptr doc = load(words);
        const std::string lines = log_since(before);
        EXPECT_NE(doc, nullptr) << lines;
        EXPECT_NE(
            lines.find("form fields not loaded (the form takes too long to load: its worker ran out of CPU "
                       "time"),
            std::string::npos)
            << lines;
    }
}

// A page the worker describes as no page can be: GetPage fails with -14,
// and so does the next try, in a new worker (the page is not remembered
// as one that ran out).
TEST_F(LyingWorker, AnImpossiblePageIsNoPage) {
    const struct {
        const char* what;
        const char* words;
        std::string reason;  // after "page 1: the renderer's worker ended (answered "
    } rows[] = {
        {"a rotation of 123456789", "rotation=123456789", "a rotation of 123456789 quarter turns"},
        {"a rotation of -1", "rotation=-1", "a rotation of -1 quarter turns"},
        {"a rotation of 4", "rotation=4", "a rotation of 4 quarter turns"},
        {"a width of INT_MAX", "width=2147483647", "a page width of 2147483647 points"},
        {"a width just past PDF's largest page", "width=1080000000.5", "a page width of 1080000000.5 points"},
        {"a width that is no number", "width=nan", "a page width of nan points"},
        {"an infinite height", "height=inf", "a page height of inf points"},
        {"a negative height", "height=-1", "a page height of -1 points"},
        {"a page id of 0", "page_id=0", "a page id of 0"},
        {"a packet cut short", "open_packet=short", "a packet of 12 bytes that is no reply"},
        {"a packet of another protocol", "open_packet=magic",
         "a packet of " + std::to_string(sizeof(worker_protocol::reply)) + " bytes that is no reply"},
        {"a packet of no kind", "open_packet=kind", "a packet of an unknown kind (99)"},
        {"a descriptor beside its answer", "open_packet=fd", "a descriptor"},
        {"a stage: its budget counted afresh", "open_packet=stage", "stage 'R' during a page's loading"},
        // Its load was request 1: a late answer to it, or one to a request
        // sent over the same channel by another process, is none to this.
        {"an answer to the load", "open_id=1", "an answer to request 1 during request 2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        doc_ptr doc = load(std::string("pages=3 ") + row.words);
        ASSERT_NE(doc, nullptr);
        for (const char* attempt : {"first", "second"}) {
            SCOPED_TRACE(attempt);
            const std::string before = log();
            EXPECT_EQ(page_ptr(QuenzAppDocRenderGetPage(doc.get(), 0)), nullptr);
            EXPECT_EQ(QuenzAppDocRenderGetLastError(), QUENZ_APP_DOCRENDER_ERR_WORKER_ENDED);
            const std::string lines = log_since(before);
            EXPECT_NE(lines.find("page 1: the renderer's worker ended (answered " + row.reason),
                      std::string::npos)
                << lines;
            EXPECT_NE(lines.find(", ended by signal 9 after "), std::string::npos) << lines;
            EXPECT_TRUE(no_child_left()) << "the worker is ended and reaped";
        }
    }
}

// Sizes and rotations at the edges of what a page can be are believed,
// and so drawn.
TEST_F(LyingWorker, APageAtTheEdgeOfWhatCanBeIsBelieved) {
    const struct {
        const char* words;
        int width, height, rotation;
    } rows[] = {
        {"width=1080000000 height=0 rotation=3", 1080000000, 0, 3},
        {"width=0.5 height=14400.9 rotation=0", 0, 14400, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.words);
        doc_ptr doc = load(row.words);
        ASSERT_NE(doc, nullptr);
        page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 0));
        ASSERT_NE(page, nullptr) << QuenzAppDocRenderGetLastError();
        int width = -1, height = -1, rotation = -1;
        EXPECT_EQ(QuenzAppDocRenderPageGetWidth(page.get(), &width), 1);
        EXPECT_EQ(QuenzAppDocRenderPageGetHeight(page.get(), &height), 1);
        EXPECT_EQ(QuenzAppDocRenderPageGetRotation(page.get(), &rotation), 1);
        EXPECT_EQ(width, row.width);
        EXPECT_EQ(height, row.height);
        EXPECT_EQ(rotation, row.rotation);
        EXPECT_NE(bitmap_ptr(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, 10, 10, 0, 0xFFFFFFFF)), nullptr);
    }
}

// A drawing's answers: a stage where none belongs, and notes of a death
// that the worker's end does not bear out, fail with -14; a note that it
// bears out decides between a crash and a refused allocation.
TEST_F(LyingWorker, ADrawingIsJudgedByWhatTheCallerSawItself) {
    const struct {
        const char* what;
        const char* words;
        int code;
        const char* line;  // after "page 1"
    } rows[] = {
        {"a ready stage: its budget counted afresh", "draw_stage=R", QUENZ_APP_DOCRENDER_ERR_WORKER_ENDED,
         ": the renderer's worker ended (answered stage 'R' during a drawing, ended by signal 9"},
        {"a refused allocation noted, then an exit", "die=2:6:exit", QUENZ_APP_DOCRENDER_ERR_WORKER_ENDED,
         ": the renderer's worker ended (noted its death by signal 6, exit status 0"},
        {"a refused allocation noted, then killed", "die=2:6:kill", QUENZ_APP_DOCRENDER_ERR_WORKER_ENDED,
         ": the renderer's worker ended (noted its death by signal 6, ended by signal 9"},
        {"a refused allocation noted, then an answer", "die=2:6:answer", QUENZ_APP_DOCRENDER_ERR_WORKER_ENDED,
         ": the renderer's worker ended (answered a packet after the note of its death, ended by signal 9"},
        {"a refused allocation noted for a signal no handler takes", "die=2:9:raise",
         QUENZ_APP_DOCRENDER_ERR_WORKER_ENDED,
         ": the renderer's worker ended (answered a note of its death by signal 9, which its handler does "
         "not "
         "take"},
        {"a note of no known cause", "die=7:6:raise", QUENZ_APP_DOCRENDER_ERR_WORKER_ENDED,
         ": the renderer's worker ended (answered a note of its death for an unknown cause (7)"},
        {"a crash, noted and borne out", "die=1:11:raise", QUENZ_APP_DOCRENDER_ERR_WORKER_ENDED,
         ": the renderer's worker ended (ended by signal 11"},
        {"a refused allocation, noted and borne out", "die=2:6:raise", QUENZ_APP_DOCRENDER_ERR_PAGE_MEMORY,
         " needs more memory than the renderer allows (an allocation was refused, ended by signal 6"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        doc_ptr doc = load(row.words);
        ASSERT_NE(doc, nullptr);
        page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 0));
        ASSERT_NE(page, nullptr);
        const std::string before = log();
        EXPECT_EQ(bitmap_ptr(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, 10, 10, 0, 0xFFFFFFFF)), nullptr);
        EXPECT_EQ(QuenzAppDocRenderGetLastError(), row.code);
        std::string lines = log_since(before);
        EXPECT_NE(lines.find(std::string("page 1") + row.line), std::string::npos) << lines;
        EXPECT_TRUE(no_child_left());
        // Only a death the caller saw bear out its note is remembered.
        const std::string again = log();
        EXPECT_EQ(bitmap_ptr(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, 10, 10, 0, 0xFFFFFFFF)), nullptr);
        EXPECT_EQ(QuenzAppDocRenderGetLastError(), row.code);
        lines = log_since(again);
        EXPECT_EQ(lines.find("(it ran out before)") != std::string::npos,
                  row.code == QUENZ_APP_DOCRENDER_ERR_PAGE_MEMORY)
            << lines;
        EXPECT_TRUE(no_child_left());
    }
}

// A document's later worker reads the same bytes: a page count other
// than the first worker's is a lie.
TEST_F(LyingWorker, ALaterWorkerCountsTheSamePages) {
    const docrender_test::temp_dir state;
    doc_ptr doc = load("pages=3 later_pages=5 first_draw_crashes=1 state=" + state.path());
    ASSERT_NE(doc, nullptr);
    page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 0));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(bitmap_ptr(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, 10, 10, 0, 0xFFFFFFFF)), nullptr);
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), QUENZ_APP_DOCRENDER_ERR_WORKER_ENDED)
        << "the first worker crashed";
    const std::string before = log();
    EXPECT_EQ(page_ptr(QuenzAppDocRenderGetPage(doc.get(), 1)), nullptr);
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), QUENZ_APP_DOCRENDER_ERR_WORKER_ENDED);
    const std::string lines = log_since(before);
    EXPECT_NE(
        lines.find("a new worker could not load the document: answered a page count of 5 where its first "
                   "worker counted 3"),
        std::string::npos)
        << lines;
    EXPECT_TRUE(no_child_left());
}

}  // namespace
}  // namespace quenz_app_docrender
