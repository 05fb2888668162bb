/*
 * Drives the library through its exported C entry point and produces the inputs the sealing tests
 * feed it. A call is turned into request text, sent by query, and the answer is copied out and
 * parsed into a response. A sealed document goes through the same path: the fixture's source file
 * and a certificate from its store become picture-seal parameters, and call sends them. The
 * temporary files and configuration of all this belong under a workspace, which sets the
 * environment first.
 */
#include "rpc_test_support.h"

#include <dirent.h>
#include <json/writer.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "pdf_writer.h"
#include "quenz_sign_seal_jsonrpc.h"
#include "quenz_sign_seal_jsonrpc_ptr.h"
#include "qv/base/codec.h"
#include "qv/base/json_reader.h"
#include "seal_e2e_support.h"
#include "seal_fixtures.h"
#include "test_wait.h"

namespace rpc_test {

response query(const std::string& request) {
    response r;
    char* result = nullptr;
    int length = -1;
    r.rc = QueryJsonRpc(request.data(), static_cast<int>(request.size()), &result, &length);
    // On a nonzero code the output arguments are not read: text stays empty, json null and parsed
    // false.
    if (r.rc != 0) return r;
    // The owner takes the buffer before the copy, so a throwing assign cannot leak it.
    quenz_sign_seal_jsonrpc_ptr::result_ptr owner(result);
    r.text.assign(result, static_cast<std::size_t>(length));
    r.parsed = parse_strict(r.text, r.json);
    return r;
}

std::string request_text(const std::string& function, const Json::Value& param) {
    Json::Value request(Json::objectValue);
    request["requestId"] = 1;
    request["requestQuery"]["function"] = function;
    request["requestQuery"]["param"] = param;
    Json::StreamWriterBuilder builder;
    builder["emitUTF8"] = true;
    return Json::writeString(builder, request);
}

response call(const std::string& function, const Json::Value& param) {
    return query(request_text(function, param));
}

bool parse_strict(const std::string& text, Json::Value& value) {
    std::string errors;
    return qv::base::read_json(text, value, errors, qv::base::json_reading::strict());
}

std::string base64(const std::string& bytes) {
    return qv::base::codec::base64::encode(bytes.data(), bytes.size());
}

std::string own_log(const std::string& dir) {
    // The leading underscore keeps process ids apart: for id 21 the suffix "_21(0).log" does not
    // match a file ending in "_4321(0).log".
    const std::string suffix = "_" + std::to_string(getpid()) + "(0).log";
    std::string text;
    for (const std::string& file : quenz::test::files_below(dir))
        if (file.size() > suffix.size() &&
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
            text += quenz::test::read_file(file);
    return text;
}

bool log_shows(const std::string& dir, std::size_t from, const std::string& text) {
    const auto give_up = std::chrono::steady_clock::now() + quenz::test::wait_bound();
    // The log is reread on each pass and searched before the clock is checked, so at least one
    // search happens. While the log is still shorter than `from`, find returns npos and the wait
    // goes on.
    while (own_log(dir).find(text, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Both variables take their values from dir_, so dir_ must stay declared before them in the class;
// members are initialised in declaration order.
workspace::workspace()
    : tmpdir_("TMPDIR", dir_.path().c_str()),
      prefix_("QUENZ_SEALCLIENT_INSTALL_PREFIX", (dir_.path() + "/cfg").c_str()) {
    quenz::test::run("mkdir -p " + quenz::test::quote(config_dir()));
}

int workspace::temporary_files() const {
    int count = 0;
    DIR* d = opendir(dir().c_str());
    // -1 tells an unreadable directory from one with no such files.
    if (d == nullptr) return -1;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name).find("quenz_sign_seal_jsonrpc_tempfile_") != std::string::npos) ++count;
    closedir(d);
    return count;
}

std::string two_page_pdf(const std::string& path) {
    // PDF y runs upwards, so on the 842-point page the blue block at y 500 to 700 covers image
    // rows 142 to 342 from the top.
    const std::string command =
        "gs -q -o " + quenz::test::quote(path) +
        " -sDEVICE=pdfwrite -dCompressPages=false -dDEVICEWIDTHPOINTS=595 -dDEVICEHEIGHTPOINTS=842 "
        "-dFIXEDMEDIA"
        " -c '0 0 1 setrgbcolor 100 500 300 200 rectfill showpage 1 0 0 setrgbcolor 50 50 100 100 rectfill "
        "showpage'";
    quenz::test::run(command);
    return path;
}

std::string pages_pdf(const std::string& path, int count, int width, int height) {
    const std::string box = "[0 0 " + std::to_string(width) + " " + std::to_string(height) + "]";
    // Objects are numbered from 1 by position; the page tree's slot stays empty until the page
    // numbers are known. All pages share content stream 3.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "",
        quenz_test::stream_object("", "0 g 0 " + std::to_string(height - 10) + " 10 10 re f")};
    std::string kids;
    for (int i = 0; i < count; ++i) {
        // The number is taken before the push: with three objects present the first page is 4, so
        // three pages give "4 0 R 5 0 R 6 0 R ".
        kids += std::to_string(objects.size() + 1) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /Contents 3 0 R >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>";
    quenz::test::write_file(path, quenz_test::build_pdf(objects));
    return path;
}

std::string green_picture() {
    return seal_test::solid_bmp(120, 0x00A000);
}

Json::Value picture_seal(const std::string& src, const std::string& dest, const std::string& certificate) {
    Json::Value param(Json::objectValue);
    param["srcFile"] = src;
    // With an empty dest the request has no destFile member at all.
    if (!dest.empty()) param["destFile"] = dest;
    param["sealImageEncode"] = base64(green_picture());
    param["certEncode"] = base64(certificate);
    Json::Value& position = param["SignPosition"];
    // From 100 with a side of 119 the centre falls near 159, the pixel where the page image test
    // expects green.
    position["pageNum"] = 1;
    position["xPos"] = 100;
    position["yPos"] = 100;
    position["width"] = 119;
    position["height"] = 119;
    return param;
}

std::string sealing_test::cert(const std::string& serial, int key) const {
    return seal_test::store_certificate(store.store(), serial, key);
}

std::string sealing_test::sealed(const std::string& name, const std::string& serial) {
    const std::string dest = work.path(name);
    const auto r = call("SignatureCreatorSignSeal", picture_seal(source, dest, cert(serial)));
    // EXPECT, since ASSERT cannot be used in a function that returns a value; the path comes back
    // even when sealing failed.
    EXPECT_EQ(r.status(), 0) << r.text;
    return dest;
}

}  // namespace rpc_test
