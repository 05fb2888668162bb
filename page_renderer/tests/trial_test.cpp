// A document's trial in a child process, white box: the budget the
// environment sets, and the verdicts of real trials, in the trial program
// and in programs that are not it. After each, no child is left.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "pdf_fixture.h"
#include "scoped_env.h"
#include "trial/trial_child.h"
#include "trial/trial_limits.h"
#include "trial/trial_program.h"

namespace quenz_app_docrender {
namespace {

using std::chrono::milliseconds;

// No child of this process is left, running or unreaped.
bool no_child_left() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

TEST(TrialLimits, TheEnvironmentSetsTheBudgetOnlyWithAWholeNumberInRange) {
    const struct {
        const char* value;  // null: unset
        long long cpu_ms;
    } rows[] = {
        {nullptr, 3000}, {"250", 250},
        {"50", 50},      {"600000", 600000},
        {"49", 3000},    {"600001", 3000},
        {"0", 3000},     {"-250", 3000},
        {"+250", 3000},  {" 250", 3000},
        {"250ms", 3000}, {"2.5", 3000},
        {"", 3000},      {"99999999999999999999", 3000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value != nullptr ? std::string("\"") + row.value + "\"" : "unset");
        const quenz::test::scoped_env variable(kTrialCpuVariable, row.value);
        const trial_limits limits = trial_limits_from_environment();
        EXPECT_EQ(limits.cpu.count(), row.cpu_ms);
        // Four times the budget and 5 s: a loaded machine's share of CPU
        // still runs the budget out first.
        EXPECT_EQ(limits.wall.count(), 4 * row.cpu_ms + 5000);
    }
}

trial_result try_pdf(const std::string& pdf, const std::string& program, milliseconds cpu = milliseconds(300),
                     const char* password = nullptr) {
    return try_in_child(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size(), password,
                        trial_limits_of(cpu), program);
}

// The trial program's verdicts on real documents: an honest one finishes
// (a wrong password too: PDFium's own refusal is for the renderer to
// repeat), a page tree runs out before loading returns, a field tree
// after. The reason says what ran out.
TEST(TrialChild, TheTrialProgramTellsHowFarPdfiumGot) {
    const std::string program = DOCRENDER_TRIAL_PROGRAM;
    const docrender_test::temp_dir dir;
    const std::string encrypted =
        docrender_test::qpdf_encrypt(docrender_test::signed_field_pdf(), "Pw-user-9", dir.path());
    ASSERT_FALSE(encrypted.empty());
    const struct {
        const char* what;
        std::string pdf;
        const char* password;
        trial_verdict verdict;
        const char* reason;  // a part of it
    } rows[] = {
        {"a seal field", docrender_test::signed_field_pdf(), nullptr, trial_verdict::finished, ""},
        {"encrypted, with its password", encrypted, "Pw-user-9", trial_verdict::finished, ""},
        {"encrypted, a wrong password", encrypted, "wrong", trial_verdict::finished, ""},
        {"not a PDF", "%PDF-1.7\nno more", nullptr, trial_verdict::finished, ""},
        {"a doubled page tree of 40 levels",
         docrender_test::hostile_tree_pdf(docrender_test::hostile_tree::pages, 40,
                                          docrender_test::hostile_form::plain),
         nullptr, trial_verdict::pages_failed,
         "the page tree takes too long to read: its trial ran out of CPU time"},
        {"a doubled field tree of 40 levels",
         docrender_test::hostile_tree_pdf(docrender_test::hostile_tree::fields, 40,
                                          docrender_test::hostile_form::plain),
         nullptr, trial_verdict::form_failed,
         "the form takes too long to load: its trial ran out of CPU time"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const trial_result result = try_pdf(row.pdf, program, milliseconds(300), row.password);
        EXPECT_EQ(result.verdict, row.verdict) << result.reason;
        EXPECT_NE(result.reason.find(row.reason), std::string::npos) << result.reason;
        EXPECT_TRUE(no_child_left());
    }
}

// No trial is no pass: a program that is not there, one that ends at once,
// one that waits for ever without using its CPU (ended by the wall-clock
// backstop, then reaped).
TEST(TrialChild, WithoutATrialTheVerdictIsNotTried) {
    const std::string pdf = docrender_test::signed_field_pdf();
    const struct {
        const char* what;
        std::string program;
        const char* reason;
    } rows[] = {
        {"no place known", "", "cannot tell where it is"},
        {"no such program", "/nonexistent/quenz-docrender-trial", "cannot be started: No such file"},
        {"a program that ends at once", "/bin/true", "ended early, exit status 0"},
        {"a program that waits on its input for ever", "/bin/cat", "ran out of wall-clock time"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto began = std::chrono::steady_clock::now();
        const trial_result result = try_pdf(pdf, row.program);
        EXPECT_EQ(result.verdict, trial_verdict::not_tried) << result.reason;
        EXPECT_NE(result.reason.find(row.reason), std::string::npos) << result.reason;
        EXPECT_TRUE(no_child_left());
        // The backstop of a 300 ms budget is 6.2 s; far more would mean the
        // wait went on past it.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    }
}

// The library finds the program beside the file its code was loaded from:
// here, the test program itself.
TEST(TrialProgram, IsLookedForBesideTheRenderersCode) {
    set_trial_program_for_testing("");
    const std::string path = trial_program_path();
    set_trial_program_for_testing(DOCRENDER_TRIAL_PROGRAM);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    const std::string suffix = std::string("/") + kTrialProgramName;
    ASSERT_GT(path.size(), suffix.size());
    EXPECT_EQ(path.substr(path.size() - suffix.size()), suffix);
}

}  // namespace
}  // namespace quenz_app_docrender
