// The page's command messages through the bridge's reader and every argument decoder the
// command table uses, without running a command body. The input is the message after the
// sender's token: the command line, the byte-array line and the argument text.
// Property: every call is decoded or refused with a text the page can be shown.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "desktop.h"
#include "framework/bridge.h"
#include "framework/decode.h"
#include "lib.h"
#include "ntrip.h"
#include "rid_network.h"
#include "serial.h"
#include "sitl.h"
#include "updates.h"

namespace {

using pellan::Json;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

// A refusal reaches the page as a JSON string: it must say something and be valid UTF-8.
void check_refusal(const std::string& text) {
  if (text.empty()) fail("empty refusal", text);
  try {
    (void)Json(text).dump();
  } catch (const Json::exception&) {
    fail("refusal is not UTF-8", text);
  }
}

template <class T>
void check(const fw::Result<T>& result) {
  if (!result) check_refusal(result.error());
}

// Every type a command or one of its records reads.
template <class... T>
struct Types {
  static void by_key(const fw::Args& args, const std::string& key) {
    (check(args.required<T>(key)), ...);
    (check(args.optional<T>(key)), ...);
  }
  // The update files are read as one record from the whole text.
  static void whole(const Json& value, const fw::DecodeContext& context) {
    (check(fw::Decoder<T>::decode(value, context)), ...);
  }
};

using Records = Types<pellan::SerialOpenOptions, pellan::NtripConfig, pellan::RidNetworkConfig,
                      pellan::SitlStartOptions, pellan::UpdatesCheckOptions, pellan::OpenFileOptions,
                      pellan::SaveFileOptions, pellan::UpdateManifest, pellan::CachedInstaller>;
using Scalars = Types<std::string, bool, double, std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t,
                      pellan::Bytes, std::vector<std::string>, Json>;

const std::string kToken = "fuzz-token";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string message = kToken + "\n" + std::string(reinterpret_cast<const char*>(data), size);
  auto call = fw::decode_call(message, kToken);
  if (!call) {
    check_refusal(call.error());
    return 0;
  }
  // The dispatcher decodes arguments only for a command it has.
  if (!pellan::find_command(call->command)) return 0;
  fw::Args args(*call);
  std::set<std::string> keys{"path"};  // one that is usually absent
  if (call->args.is_object())
    for (const auto& [key, value] : call->args.items()) keys.insert(key);
  for (const auto& key : keys) {
    Scalars::by_key(args, key);
    Records::by_key(args, key);
  }
  Records::whole(call->args, fw::DecodeContext{"", &call->duplicate_keys});
  return 0;
}
