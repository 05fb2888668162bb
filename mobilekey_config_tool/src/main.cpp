// QuenzMobileKeyConfigTool -filename=<file> [-option=value ...]
//
// Sets keys of the mobile key service's settings file. The options are
// applied in the fixed order of the table below, whatever their order on the
// command line, to the document in memory; when at least one was given the
// file is then written once, replaced in one rename. Unknown options are
// ignored; a boolean is true exactly for "true" (an option alone reads
// "true"); an integer is what a stream reads from the start of the value.
// "-password=-" takes the password from the first line of standard input,
// so that it shows neither in the process list nor in a shell's history.
//
// The file is read, changed and replaced under its lock (FileLock): a run
// that finds another run changing it waits for it, up to a few seconds.
// A link at the path is followed only where the kernel's protected_symlinks
// rule would follow it (not another user's link in a world-writable sticky
// directory).
//
// Exit status: 0 done (also when no option was given: the file is then not
// touched); 1 an option could not be set (a section that is no JSON object,
// an integer beyond 32 bits; the others are still set and saved), a text
// value that is not UTF-8 (nothing is saved), the file cannot be reached
// (a link that may not be followed) or read, another run held its lock
// past the wait, or the save failed; 2 the file holds text that is not one
// JSON value (text after it, a key twice in an object; left as it is); 255
// no "-filename". Each failure is one line on standard error; nothing is
// printed on success.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConfigurationWriter.h"
#include "qv/base/argument_parser.h"

namespace {

using qv::base::_argument_getter;
using qv::base::argument_parser;

constexpr int kExitFailed = 1;
constexpr int kExitNotJson = 2;
constexpr int kExitNoFilename = 255;

void report(const std::string& text) {
    const std::string line = "QuenzMobileKeyConfigTool: " + text + "\n";
    fputs(line.c_str(), stderr);
}

// The first line of standard input without its line end. A terminal is
// asked, with its echo off while the password is typed.
std::string read_password_line() {
    termios saved{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        fputs("MQTT password: ", stderr);
    }
    std::string line;
    bool got_any = false;
    int error = 0;
    for (;;) {
        char c;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);  // byte by byte: what follows the line stays unread
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        got_any = true;
        if (c == '\n') break;
        line.push_back(c);
    }
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        fputs("\n", stderr);
    }
    if (error != 0) throw std::runtime_error(std::string("cannot read standard input: ") + strerror(error));
    if (!got_any) throw std::runtime_error("no password on standard input");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// One option of the table: looks its value up (argument_not_found_exception
// when it is absent), converts it and sets it in the document.
struct option_step {
    const char* option;
    std::function<void(ConfigurationWriter&)> apply;
};

std::vector<option_step> make_steps(const argument_parser& parser) {
    const auto text = [&parser](const char* option, void (ConfigurationWriter::*set)(const std::string&)) {
        return option_step{option, [&parser, option, set](ConfigurationWriter& writer) {
                               (writer.*set)(_argument_getter<std::string>::value_of(
                                   option, parser.module_name(), parser.arguments()));
                           }};
    };
    const auto boolean = [&parser](const char* option, void (ConfigurationWriter::*set)(bool)) {
        return option_step{option, [&parser, option, set](ConfigurationWriter& writer) {
                               (writer.*set)(_argument_getter<bool>::value_of(option, parser.module_name(),
                                                                              parser.arguments()));
                           }};
    };
    const auto integer = [&parser](const char* option, void (ConfigurationWriter::*set)(int)) {
        return option_step{option, [&parser, option, set](ConfigurationWriter& writer) {
                               (writer.*set)(_argument_getter<int>::value_of(option, parser.module_name(),
                                                                             parser.arguments()));
                           }};
    };
    const option_step password{"password", [&parser](ConfigurationWriter& writer) {
                                   std::string value = _argument_getter<std::string>::value_of(
                                       "password", parser.module_name(), parser.arguments());
                                   if (value == "-") value = read_password_line();
                                   writer.SetMqttPassword(value);
                               }};
    return {
        text("topic", &ConfigurationWriter::SetMqttTopic),
        text("username", &ConfigurationWriter::SetMqttUserName),
        password,
        text("display-address", &ConfigurationWriter::SetMqttDisplayAddress),
        text("service-address", &ConfigurationWriter::SetMqttServiceAddress),
        text("log-path", &ConfigurationWriter::SetLogPath),
        boolean("use-ssl", &ConfigurationWriter::SetMqttUseSSL),
        boolean("use-cache", &ConfigurationWriter::SetUseCache),
        boolean("auto-show", &ConfigurationWriter::SetAutoShowQrCode),
        boolean("allow-change-auto-show", &ConfigurationWriter::SetAllowChangeAutoShowQrCode),
        boolean("enable-log", &ConfigurationWriter::SetLogEnabled),
        boolean("enable-loading-ui", &ConfigurationWriter::SetLoadingUIEnabled),
        integer("cache-timeout", &ConfigurationWriter::SetCacheTimeOut),
        integer("log-level", &ConfigurationWriter::SetLogLevel),
    };
}

int run(int argc, char** argv) {
    const argument_parser parser(argc, argv);
    std::string file_name;
    try {
        file_name =
            _argument_getter<std::string>::value_of("filename", parser.module_name(), parser.arguments());
    } catch (const qv::base::argument_not_found_exception& e) {
        report(e.what());
        return kExitNoFilename;
    }
    if (file_name.empty()) {
        report("-filename: no file name given");
        return kExitFailed;
    }

    const std::vector<option_step> steps = make_steps(parser);
    bool any_given = false;
    for (const option_step& step : steps) any_given = any_given || parser.arguments().count(step.option) != 0;
    if (!any_given) return 0;

    ConfigurationWriter writer(file_name);
    switch (writer.GetLoadStatus()) {
        case ConfigurationWriter::LoadStatus::unreadable:
        case ConfigurationWriter::LoadStatus::locked:
            report(writer.GetLoadError());
            return kExitFailed;
        case ConfigurationWriter::LoadStatus::not_json:
            report(writer.GetLoadError());
            return kExitNotJson;
        case ConfigurationWriter::LoadStatus::loaded:
        case ConfigurationWriter::LoadStatus::absent:
            break;
    }

    int status = 0;
    bool applied = false;
    for (const option_step& step : steps) {
        try {
            step.apply(writer);
            applied = true;
        } catch (const qv::base::argument_not_found_exception&) {
            // Not given: nothing to set.
        } catch (const ConfigurationWriter::not_text& e) {
            // Saved as U+FFFD it would be a different value (a password
            // typed in another encoding): the whole run is refused.
            report(std::string("-") + step.option + ": " + e.what() + "; nothing was changed");
            return kExitFailed;
        } catch (const std::exception& e) {
            report(std::string("-") + step.option + ": " + e.what());
            status = kExitFailed;
        }
    }
    if (applied) {
        const quenz::configuration::replace_result saved = writer.Save();
        if (!saved) {
            report(saved.message);
            status = kExitFailed;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        report(e.what());
        return kExitFailed;
    }
}
