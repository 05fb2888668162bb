// The commands of quenz-token.
#ifndef QUENZ_TOKEN_COMMANDS_H
#define QUENZ_TOKEN_COMMANDS_H

#include <string>

#include "arguments.h"

namespace quenz::token {

// Each answers the process exit code; failures throw usage_error or
// command_error.
int cmd_init(const arguments& args);
int cmd_create_device(const arguments& args);
int cmd_create_ca(const arguments& args);
int cmd_gen_key(const arguments& args);
int cmd_issue_cert(const arguments& args);
int cmd_import_cert(const arguments& args);
int cmd_data(const arguments& args);
int cmd_pin(const arguments& args);
int cmd_list(const arguments& args);
int cmd_demo_store(const arguments& args);
int cmd_make_picture(const arguments& args);
int cmd_make_seal(const arguments& args);
int cmd_make_crl(const arguments& args);

// The store directory: --dir, else the library's default.
std::string store_dir(const arguments& args);

}  // namespace quenz::token

#endif
