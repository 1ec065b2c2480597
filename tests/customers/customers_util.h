// A real installation folder for the customer tests: both databases laid out
// by the builders, the customer table open in a workspace, a run context with
// scripted messages and a temporary folder of its own.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/dbc.h"
#include "engine/workspace.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"

namespace kv::customers::testing {

// UTF-8 literal as stored Big5 bytes.
std::string b5(const char* utf8);

class Installation {
 public:
  // Lays out a fresh installation under $KV_TEST_TMP named after `name` and
  // the running test.
  explicit Installation(const std::string& name);
  ~Installation();

  const std::string& start() const { return start_; }
  std::string dataFolder() const { return start_ + "/data"; }
  kv::Workspace& ws() { return *ws_; }
  kv::Cursor& customers() { return *customers_; }
  shell::RuntimeContext& ctx() { return ctx_; }
  shell::ScriptedMessages& messages() { return messages_; }

  // Stores a customer at once: field name -> value (texts given as stored
  // bytes; "birthdate" as yyyymmdd, "deathmk" as digits).
  void addCustomer(const std::map<std::string, std::string>& fields);
  // Stored value of a field of the customer numbered `ctmno` (trailing
  // blanks removed); "<none>" when there is no such customer.
  std::string stored(const std::string& ctmno, const std::string& field);
  int storedCount();

 private:
  std::string start_;
  kv::Environment env_;
  std::unique_ptr<kv::Workspace> ws_;
  kv::Cursor* customers_ = nullptr;
  shell::RuntimeContext ctx_;
  shell::ScriptedMessages messages_;
};

}  // namespace kv::customers::testing
