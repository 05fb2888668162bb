// Scripts of the scripted server for HTTP exchanges, written from C++ texts
// (JSON escaping done here, so a test shows the bytes as they go).
#ifndef QUENZ_URL_TESTS_HTTP_SCRIPT_H
#define QUENZ_URL_TESTS_HTTP_SCRIPT_H

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace quenz::url::test {

// A JSON string of UTF-8 text.
inline std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", b);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Steps.
inline std::string send(const std::string& text, double delay = 0) {
    std::string step = "{\"send\": " + json_string(text);
    if (delay > 0) step += ", \"delay\": " + std::to_string(delay);
    return step + "}";
}
// Sends the text a byte at a time, waiting `every` seconds before each.
inline std::string trickle(const std::string& text, double every) {
    return "{\"send\": " + json_string(text) + ", \"trickle\": " + std::to_string(every) + "}";
}
// Reads a request head (up to its empty line).
inline std::string recv_head() {
    return R"({"recv_until": "\r\n\r\n"})";
}
// Reads a request head and as much body as its Content-Length says.
inline std::string recv_request() {
    return R"({"recv_request": true})";
}
inline std::string recv(int n) {
    return "{\"recv\": " + std::to_string(n) + "}";
}
// Keeps the connection until the client closes it.
inline std::string recv_all() {
    return R"({"recv_all": true})";
}
inline std::string close_connection() {
    return R"({"close": true})";
}

// One connection's script.
inline std::string steps(std::initializer_list<std::string> list) {
    std::string out = "[";
    for (const std::string& step : list) {
        if (out.size() > 1) out += ", ";
        out += step;
    }
    return out + "]";
}

// A script per connection, in the order the connections come.
inline std::string per_connection(const std::vector<std::string>& scripts) {
    std::string out = "[";
    for (const std::string& script : scripts) {
        if (out.size() > 1) out += ", ";
        out += script;
    }
    return out + "]";
}

// A server answering one request with `response` and then closing.
inline std::string answer(const std::string& response) {
    return steps({recv_request(), send(response)});
}

}  // namespace quenz::url::test

#endif
