/*
 * Finds a BLE serial device through BlueZ on D-Bus, links it and carries bytes both ways. A
 * connect call scans, waits for a choice or the preferred device, connects, matches a profile and
 * stores the link under an id that writes and closes look up. Each link has two bus connections
 * and two detached threads: one turns notifications into events, the other runs queued writes in
 * order. Signals are subscribed before the state they update is read, so changes in between are
 * kept. The notification thread disconnects the device and reports the close when the link ends.
 */
#include "ble.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <variant>

#include "framework/text.h"

namespace pellan {
namespace bluez {

namespace {

constexpr const char* kService = "org.bluez";
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kGattService = "org.bluez.GattService1";
constexpr const char* kGattCharacteristic = "org.bluez.GattCharacteristic1";
constexpr const char* kDefaultSystemBus = "unix:path=/var/run/dbus/system_bus_socket";

// BlueZ gives up on an LE connection attempt well before this; the call's own bound only
// catches a bluetoothd that does not answer at all.
constexpr int kConnectCallTimeoutMs = 45000;
// The callers drop the result of a disconnect, so this bounds how long one can hold them up.
constexpr int kDisconnectCallTimeoutMs = 5000;

constexpr const char* kNotRunning = "Bluetooth service not running: start bluetoothd (BlueZ) and try again";
constexpr const char* kBusLost = "Lost the connection to the system message bus: restart Bluetooth and try again";

// "/org/bluez/hci0" gives "hci0"; a text without a slash comes back whole, because npos + 1 is 0.
std::string adapter_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string powered_off(const std::string& adapter) {
  return "Bluetooth adapter " + adapter_name(adapter) + " is powered off: turn Bluetooth on and try again";
}

// --- messages -------------------------------------------------------------------

struct MessageUnref {
  // std::unique_ptr skips its deleter for null, so a Message can also stand for "no reply" or
  // "empty queue".
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A value read from a message; variants are unwrapped, dicts keep their order.
struct Value {
  // Tells which of the fields below is filled. For a variant it is the type of the content.
  int type = DBUS_TYPE_INVALID;
  bool boolean = false;
  std::int64_t number = 0;  // every integer type
  double real = 0;
  std::string text;  // strings, object paths and signatures
  Bytes bytes;       // ay
  std::vector<Value> items;
  std::vector<std::pair<Value, Value>> entries;

  // Compares the key's text, so it suits dicts keyed by strings; integer keys have empty text. The
  // pointer lives as long as this Value and its entries stay unchanged.
  const Value* find(std::string_view key) const {
    for (const auto& [k, v] : entries)
      if (k.text == key) return &v;
    return nullptr;
  }
};

// Copies the argument under the iterator, recursing into containers, so the result outlives the
// message. It does not advance the iterator; the caller does.
Value read_value(DBusMessageIter* it) {
  Value v;
  v.type = dbus_message_iter_get_arg_type(it);
  switch (v.type) {
    case DBUS_TYPE_BOOLEAN: {
      dbus_bool_t b = FALSE;
      dbus_message_iter_get_basic(it, &b);
      v.boolean = b;
      break;
    }
    case DBUS_TYPE_BYTE: {
      std::uint8_t n = 0;
      dbus_message_iter_get_basic(it, &n);
      v.number = n;
      break;
    }
    case DBUS_TYPE_INT16: {
      dbus_int16_t n = 0;
      dbus_message_iter_get_basic(it, &n);
      v.number = n;
      break;
    }
    case DBUS_TYPE_UINT16: {
      dbus_uint16_t n = 0;
      dbus_message_iter_get_basic(it, &n);
      v.number = n;
      break;
    }
    case DBUS_TYPE_INT32: {
      dbus_int32_t n = 0;
      dbus_message_iter_get_basic(it, &n);
      v.number = n;
      break;
    }
    case DBUS_TYPE_UINT32: {
      dbus_uint32_t n = 0;
      dbus_message_iter_get_basic(it, &n);
      v.number = n;
      break;
    }
    case DBUS_TYPE_INT64: {
      dbus_int64_t n = 0;
      dbus_message_iter_get_basic(it, &n);
      v.number = n;
      break;
    }
    case DBUS_TYPE_UINT64: {
      dbus_uint64_t n = 0;
      dbus_message_iter_get_basic(it, &n);
      // Numbers above the signed 64-bit maximum turn negative here.
      v.number = static_cast<std::int64_t>(n);
      break;
    }
    case DBUS_TYPE_DOUBLE:
      dbus_message_iter_get_basic(it, &v.real);
      break;
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH:
    case DBUS_TYPE_SIGNATURE: {
      const char* s = nullptr;
      dbus_message_iter_get_basic(it, &s);
      if (s) v.text = s;
      break;
    }
    case DBUS_TYPE_VARIANT: {
      DBusMessageIter inner;
      dbus_message_iter_recurse(it, &inner);
      // Returns the content itself, so variants inside variants collapse too and callers need no
      // unwrapping step.
      return read_value(&inner);
    }
    case DBUS_TYPE_ARRAY: {
      int element = dbus_message_iter_get_element_type(it);
      DBusMessageIter sub;
      dbus_message_iter_recurse(it, &sub);
      if (element == DBUS_TYPE_BYTE) {
        // Notifications are byte arrays: one copy straight out of the message.
        const std::uint8_t* data = nullptr;
        int n = 0;
        // data points into the message's own memory, which is why the bytes are copied before the
        // message can go.
        dbus_message_iter_get_fixed_array(&sub, &data, &n);
        if (data && n > 0) v.bytes.assign(data, data + n);
      } else if (element == DBUS_TYPE_DICT_ENTRY) {
        while (dbus_message_iter_get_arg_type(&sub) == DBUS_TYPE_DICT_ENTRY) {
          DBusMessageIter entry;
          dbus_message_iter_recurse(&sub, &entry);
          Value key = read_value(&entry);
          // Inside a dict entry the iterator stands on the key first; this step brings it to the
          // value.
          dbus_message_iter_next(&entry);
          v.entries.emplace_back(std::move(key), read_value(&entry));
          dbus_message_iter_next(&sub);
        }
      } else {
        while (dbus_message_iter_get_arg_type(&sub) != DBUS_TYPE_INVALID) {
          v.items.push_back(read_value(&sub));
          dbus_message_iter_next(&sub);
        }
      }
      break;
    }
    case DBUS_TYPE_STRUCT: {
      DBusMessageIter sub;
      dbus_message_iter_recurse(it, &sub);
      while (dbus_message_iter_get_arg_type(&sub) != DBUS_TYPE_INVALID) {
        v.items.push_back(read_value(&sub));
        dbus_message_iter_next(&sub);
      }
      break;
    }
    default:  // file descriptors are never asked for
      break;
  }
  return v;
}

// A message without arguments gives an empty list, so callers check the size before they index.
std::vector<Value> read_args(DBusMessage* m) {
  std::vector<Value> args;
  DBusMessageIter it;
  if (!dbus_message_iter_init(m, &it)) return args;
  do args.push_back(read_value(&it));
  while (dbus_message_iter_next(&it));
  return args;
}

using Append = std::function<void(DBusMessageIter*)>;

// libdbus takes the address of the string pointer and copies the text, so s need not outlive the
// call.
void append_string(DBusMessageIter* it, const char* s) { dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &s); }

// The size is narrowed to int because libdbus counts elements that way.
void append_bytes(DBusMessageIter* it, const std::uint8_t* data, std::size_t size) {
  DBusMessageIter array;
  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE_AS_STRING, &array);
  int n = static_cast<int>(size);
  dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &data, n);
  dbus_message_iter_close_container(it, &array);
}

// An a{sv} of string and boolean options.
struct Option {
  // Borrowed pointers, here and in value: the texts must live until append_options returns.
  const char* key;
  std::variant<const char*, bool> value;
};
// Each option becomes a dict entry holding the key and a variant. Containers close from the inside
// out, and a parent iterator must not be used while its child is open.
void append_options(DBusMessageIter* it, std::initializer_list<Option> options) {
  DBusMessageIter dict;
  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &dict);
  for (const auto& o : options) {
    DBusMessageIter entry, variant;
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    append_string(&entry, o.key);
    if (auto* s = std::get_if<const char*>(&o.value)) {
      dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, DBUS_TYPE_STRING_AS_STRING, &variant);
      append_string(&variant, *s);
    } else {
      dbus_bool_t b = std::get<bool>(o.value) ? TRUE : FALSE;
      dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
      dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &b);
    }
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
  }
  dbus_message_iter_close_container(it, &dict);
}

bool is_signal(DBusMessage* m, const char* interface, const char* member) {
  return dbus_message_is_signal(m, interface, member);
}

}  // namespace

// --- the bus --------------------------------------------------------------------

struct CallError {
  // name is the D-Bus error name that the code tests; message is the human-readable part and may
  // be empty.
  std::string name, message;

  bool is(const char* n) const { return name == n; }
  // Our text for the bus's own failures; BlueZ's refusals keep their message.
  std::string text() const {
    if (is(DBUS_ERROR_SERVICE_UNKNOWN) || is(DBUS_ERROR_NAME_HAS_NO_OWNER)) return kNotRunning;
    if (is(DBUS_ERROR_DISCONNECTED)) return kBusLost;
    if (is(DBUS_ERROR_NO_REPLY) || is(DBUS_ERROR_TIMEOUT))
      return "Bluetooth service did not answer in time: check that bluetoothd is running and try again";
    if (is(DBUS_ERROR_ACCESS_DENIED))
      return "The system denies access to Bluetooth: allow this user to use BlueZ and try again";
    // The name stands in when there is no message, so the user does not get an empty text.
    return message.empty() ? name : message;
  }
};

// Owns one registered connection and cannot be copied, so exactly one destructor closes it.
class Bus {
 public:
  // A private connection of our own, so one link's signals and waits never meet another's.
  static Result<std::unique_ptr<Bus>> open() {
    // A link's writer and its close share one connection.
    static const bool threads = dbus_threads_init_default();
    (void)threads;
    const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    std::string address = env && *env ? env : kDefaultSystemBus;
    DBusError e;
    dbus_error_init(&e);
    DBusConnection* c = dbus_connection_open_private(address.c_str(), &e);
    if (c) {
      // libdbus would end the whole program when the bus goes away.
      dbus_connection_set_exit_on_disconnect(c, FALSE);
      // Registering gives the connection its name on the bus, which has to happen before any other
      // call. If it fails, the private connection must be closed as well as unreferenced.
      if (!dbus_bus_register(c, &e)) {
        dbus_connection_close(c);
        dbus_connection_unref(c);
        c = nullptr;
      }
    }
    if (!c) {
      // Copied out first, because dbus_error_free releases the message.
      std::string reason = e.message ? e.message : "unknown error";
      dbus_error_free(&e);
      return fw::err("Bluetooth needs the system message bus, which is not reachable (" + reason +
                     "): start D-Bus and bluetoothd, then try again");
    }
    return std::unique_ptr<Bus>(new Bus(c));
  }
  // A private connection must be closed by its owner; dropping the last reference to an open one
  // is an error in libdbus.
  ~Bus() {
    dbus_connection_close(conn_);
    dbus_connection_unref(conn_);
  }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // A method call to BlueZ, answered or failed within timeout_ms (-1: libdbus's default).
  Message call(const std::string& path, const char* interface, const char* method, const Append& append,
               CallError& error, int timeout_ms = -1) {
    Message m(dbus_message_new_method_call(kService, path.c_str(), interface, method));
    if (!m) {
      error = {DBUS_ERROR_NO_MEMORY, "out of memory"};
      return nullptr;
    }
    // An empty function means a call without arguments, so callers can pass {}.
    if (append) {
      DBusMessageIter it;
      dbus_message_iter_init_append(m.get(), &it);
      append(&it);
    }
    DBusError e;
    dbus_error_init(&e);
    // Signals that arrive during this wait stay in the connection's queue, so a later pop still
    // finds them. An error reply and a local failure such as a timeout both come back as null with
    // e filled.
    Message reply(dbus_connection_send_with_reply_and_block(conn_, m.get(), timeout_ms, &e));
    if (!reply) {
      error = {e.name ? e.name : DBUS_ERROR_FAILED, e.message ? e.message : ""};
      dbus_error_free(&e);
    }
    return reply;
  }
  // For callers that just need the text. Those that test the error name, or ignore the error, use
  // the overload above.
  Result<Message> call(const std::string& path, const char* interface, const char* method,
                       const Append& append = {}, int timeout_ms = -1) {
    CallError error;
    Message reply = call(path, interface, method, append, error, timeout_ms);
    if (!reply) return fw::err(error.text());
    return reply;
  }

  // Given an error to fill, libdbus waits for the bus to confirm the rule, so signals are already
  // being delivered when this returns.
  fw::Status add_match(const std::string& rule) {
    DBusError e;
    dbus_error_init(&e);
    dbus_bus_add_match(conn_, rule.c_str(), &e);
    if (dbus_error_is_set(&e)) {
      CallError error{e.name ? e.name : "", e.message ? e.message : ""};
      dbus_error_free(&e);
      return fw::err(error.text());
    }
    return fw::ok();
  }

  // Takes what is already queued and gives null if there is nothing. It does not read the socket;
  // wait does that.
  Message pop() { return Message(dbus_connection_pop_message(conn_)); }
  // Waits until something arrives or the time is up; false once the connection is gone.
  bool wait(std::chrono::milliseconds timeout) {
    // Clamped because libdbus reads -1 as "no limit", so a deadline that has just passed would
    // block for good.
    auto ms = static_cast<int>(std::max<std::int64_t>(0, timeout.count()));
    // Reads and writes the socket but dispatches nothing, so every message is left for pop.
    return dbus_connection_read_write(conn_, ms) && dbus_connection_get_is_connected(conn_);
  }

 private:
  explicit Bus(DBusConnection* c) : conn_(c) {}
  DBusConnection* conn_;
};

namespace {

using fw::lower;

// BlueZ gives the 128-bit form; short forms sit on the Bluetooth base UUID.
std::string uuid_text(const std::string& uuid) {
  std::string u = lower(uuid);
  if (u.size() == 4) u = "0000" + u;
  if (u.size() == 8) u += "-0000-1000-8000-00805f9b34fb";
  return u;
}

// True only for paths below parent: "/org/bluez/hci0/dev_1" is under "/org/bluez/hci0", while
// "/org/bluez/hci01/dev_1" and the parent itself are not.
bool has_prefix(const std::string& path, const std::string& parent) {
  return path.size() > parent.size() + 1 && path.compare(0, parent.size(), parent) == 0 && path[parent.size()] == '/';
}

using Props = std::vector<std::pair<Value, Value>>;

const Value* prop(const Props& props, std::string_view key) {
  for (const auto& [k, v] : props)
    if (k.text == key) return &v;
  return nullptr;
}

// Changed values overwrite or join the set. Invalidated names are removed, so a later lookup finds
// nothing instead of an outdated value.
void apply_changes(Props& props, const Value& changed, const Value* invalidated) {
  for (const auto& [key, value] : changed.entries) {
    auto it = std::find_if(props.begin(), props.end(), [&](const auto& p) { return p.first.text == key.text; });
    if (it == props.end()) props.emplace_back(key, value);
    else it->second = value;
  }
  if (!invalidated) return;
  for (const auto& name : invalidated->items)
    props.erase(std::remove_if(props.begin(), props.end(), [&](const auto& p) { return p.first.text == name.text; }),
                props.end());
}

// Path -> interface -> properties, as GetManagedObjects answers.
using ManagedObjects = std::map<std::string, std::map<std::string, Props>>;

// Walks the two nested dicts of the first argument and moves each property list out. std::map
// keeps the paths sorted, which Central::open uses to pick its adapter.
ManagedObjects managed_objects(DBusMessage* reply) {
  ManagedObjects out;
  auto args = read_args(reply);
  if (args.empty()) return out;
  for (auto& [path, interfaces] : args[0].entries)
    for (auto& [name, props] : interfaces.entries) out[path.text][name.text] = std::move(props.entries);
  return out;
}

DeviceInfo device_info(const std::string& path, const Props& props) {
  DeviceInfo d;
  d.path = path;
  // Without the property the parent path serves: "/org/bluez/hci0/dev_1" gives "/org/bluez/hci0".
  if (auto* v = prop(props, "Adapter")) d.adapter = v->text;
  else d.adapter = path.substr(0, path.rfind('/'));
  if (auto* v = prop(props, "Address")) d.address = v->text;
  if (auto* v = prop(props, "Name")) {
    d.name = v->text;
  } else if (auto* alias = prop(props, "Alias")) {
    // Without a name BlueZ makes the alias from the address: that is no name.
    std::string from_address = d.address;
    // An address "AA:BB:CC:DD:EE:FF" would show up as the alias "AA-BB-CC-DD-EE-FF", so both
    // spellings are compared.
    std::replace(from_address.begin(), from_address.end(), ':', '-');
    if (alias->text != from_address && alias->text != d.address) d.name = alias->text;
  }
  // Stays unset if BlueZ reports no signal strength, and device_item then sends null.
  if (auto* v = prop(props, "RSSI")) d.rssi = static_cast<std::int16_t>(v->number);
  if (auto* v = prop(props, "UUIDs"))
    for (const auto& u : v->items) d.uuids.push_back(uuid_text(u.text));
  if (auto* v = prop(props, "ServiceData"))
    for (const auto& [k, data] : v->entries) d.service_data.emplace_back(uuid_text(k.text), data.bytes);
  // This dict is keyed by numbers, so the key is read from number and not from text.
  if (auto* v = prop(props, "ManufacturerData"))
    for (const auto& [k, data] : v->entries)
      d.manufacturer_data.emplace_back(static_cast<std::uint16_t>(k.number), data.bytes);
  if (auto* v = prop(props, "Connected")) d.connected = v->boolean;
  if (auto* v = prop(props, "ServicesResolved")) d.services_resolved = v->boolean;
  return d;
}

// Ends in a comma so that the rest of a match rule can be appended directly.
const std::string kSignals = "type='signal',sender='org.bluez',";

}  // namespace

// --- characteristics ------------------------------------------------------------

namespace {
bool has_flag(const std::vector<std::string>& flags, std::string_view f) {
  return std::find(flags.begin(), flags.end(), f) != flags.end();
}
}  // namespace

// Either flag counts, as WriteValue covers both kinds; connect_peripheral then picks the kind from
// writes_without_response.
bool Characteristic::writes() const { return has_flag(flags, "write") || writes_without_response(); }
bool Characteristic::writes_without_response() const { return has_flag(flags, "write-without-response"); }
// StartNotify serves both notifications and indications, so either flag will do.
bool Characteristic::notifies() const { return has_flag(flags, "notify") || has_flag(flags, "indicate"); }

// --- central --------------------------------------------------------------------

struct Central::Objects {
  std::map<std::string, Props> devices;
  std::map<std::string, Props> adapters;
};

// Defined here, where Objects and Bus are complete types, as std::unique_ptr needs in order to
// destroy them.
Central::~Central() = default;

Result<std::unique_ptr<Central>> Central::open() {
  auto bus = Bus::open();
  if (!bus) return fw::err(bus.error());
  std::unique_ptr<Central> c(new Central());
  c->bus_ = std::move(*bus);
  c->objects_ = std::make_unique<Objects>();
  // Subscribed before the objects are listed, so no change falls between the two.
  for (const std::string& rule :
       {kSignals + "interface='org.freedesktop.DBus.ObjectManager'",
        kSignals + "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',path_namespace='/org/bluez'",
        std::string("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.bluez'")})
    if (auto s = c->bus_->add_match(rule); !s) return fw::err(s.error());
  // Sets the starting state of the maps. Signals that come in during the call wait in the queue
  // until drain applies them on top.
  auto reply = c->bus_->call("/", kObjectManager, "GetManagedObjects");
  if (!reply) return fw::err(reply.error());
  for (auto& [path, interfaces] : managed_objects(reply->get())) {
    if (auto it = interfaces.find(kAdapter); it != interfaces.end()) c->objects_->adapters[path] = it->second;
    if (auto it = interfaces.find(kDevice); it != interfaces.end()) c->objects_->devices[path] = it->second;
  }
  if (c->objects_->adapters.empty()) return fw::err("No Bluetooth adapter found");
  c->adapter_ = c->objects_->adapters.begin()->first;  // hci0 before hci1
  return c;
}

// An adapter that is gone, or one without the property, counts as off.
bool Central::powered() const {
  auto it = objects_->adapters.find(adapter_);
  if (it == objects_->adapters.end()) return false;
  auto* v = prop(it->second, "Powered");
  return v && v->boolean;
}

fw::Status Central::start_discovery() {
  // Applies the queued signals first, so the two checks below see the adapter as it is now and not
  // as it was at open.
  drain();
  if (objects_->adapters.find(adapter_) == objects_->adapters.end()) return fw::err("No Bluetooth adapter found");
  if (!powered()) return fw::err(powered_off(adapter_));
  // Every advertisement, not only the first of each device; an adapter without filters still scans.
  CallError ignored;
  bus_->call(
      adapter_, kAdapter, "SetDiscoveryFilter",
      [](DBusMessageIter* it) { append_options(it, {{"Transport", "le"}, {"DuplicateData", true}}); }, ignored);
  CallError error;
  if (!bus_->call(adapter_, kAdapter, "StartDiscovery", {}, error)) {
    // The adapter can lose power between the check above and this call, so the same message is
    // given here.
    if (error.is("org.bluez.Error.NotReady")) return fw::err(powered_off(adapter_));
    return fw::err("Bluetooth scan could not start (" + error.text() + "): check the adapter and try again");
  }
  return fw::ok();
}

// A failure has no consequence for the callers, which are leaving the scan anyway, so it is
// dropped.
void Central::stop_discovery() {
  CallError ignored;
  bus_->call(adapter_, kAdapter, "StopDiscovery", {}, ignored);
}

// Applies everything already queued and does not block; new data comes in through Bus::wait or
// during a call.
void Central::drain() {
  while (auto m = bus_->pop()) take(m.get());
}

// Turns one signal into changes of the maps and then into pending events. The maps change first,
// so whoever receives an event and asks device() sees at least that change.
void Central::take(DBusMessage* m) {
  if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_SIGNAL) return;
  const char* raw_path = dbus_message_get_path(m);
  std::string path = raw_path ? raw_path : "";
  // libdbus makes this signal itself when the connection drops; it does not come over the bus.
  if (is_signal(m, DBUS_INTERFACE_LOCAL, "Disconnected")) {
    ended_ = true;
    return;
  }
  if (is_signal(m, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
    auto args = read_args(m);
    // The arguments are the name, the old owner and the new one. An empty new owner means
    // bluetoothd left the bus; its arrival has a new owner and passes by.
    if (args.size() == 3 && args[0].text == kService && args[2].text.empty()) ended_ = true;
    return;
  }
  // Events are raised for the chosen adapter's devices, while the maps follow the others too.
  auto ours = [&](const std::string& p) { return has_prefix(p, adapter_); };
  auto push = [&](Event::Kind kind, const std::string& p) { pending_.push_back({kind, p}); };
  if (is_signal(m, kObjectManager, "InterfacesAdded")) {
    auto args = read_args(m);
    if (args.size() < 2) return;
    const std::string& object = args[0].text;
    for (auto& [name, props] : args[1].entries) {
      if (name.text == kDevice) {
        // Replaces the whole set, so a device that comes back keeps nothing from its earlier life.
        objects_->devices[object] = props.entries;
        if (ours(object)) push(Event::Kind::DeviceDiscovered, object);
      } else if (name.text == kAdapter) {
        objects_->adapters[object] = props.entries;
        if (object == adapter_) push(Event::Kind::AdapterChanged, object);
      }
    }
    return;
  }
  if (is_signal(m, kObjectManager, "InterfacesRemoved")) {
    auto args = read_args(m);
    if (args.size() < 2) return;
    const std::string& object = args[0].text;
    for (const auto& name : args[1].items) {
      // erase returns how many entries it removed, so an unknown device raises no event.
      if (name.text == kDevice && objects_->devices.erase(object) && ours(object))
        push(Event::Kind::DeviceRemoved, object);
      if (name.text == kAdapter && objects_->adapters.erase(object) && object == adapter_)
        push(Event::Kind::AdapterChanged, object);
    }
    return;
  }
  if (is_signal(m, kProperties, "PropertiesChanged")) {
    auto args = read_args(m);
    if (args.size() < 2) return;
    // The arguments are the interface, the changed values and the names that lost their value.
    const Value* invalidated = args.size() > 2 ? &args[2] : nullptr;
    if (args[0].text == kAdapter) {
      auto it = objects_->adapters.find(path);
      if (it == objects_->adapters.end()) return;
      apply_changes(it->second, args[1], invalidated);
      if (path == adapter_) push(Event::Kind::AdapterChanged, path);
      return;
    }
    if (args[0].text != kDevice) return;
    // Creates the entry if the device was unknown, so it may hold just the changed properties, or
    // none at all.
    apply_changes(objects_->devices[path], args[1], invalidated);
    if (!ours(path)) return;
    // Several properties without a kind of their own share one event: RSSI and TxPower in one
    // signal give a single DeviceUpdated.
    bool other = false;
    for (const auto& [key, value] : args[1].entries) {
      if (key.text == "Connected") push(value.boolean ? Event::Kind::DeviceConnected : Event::Kind::DeviceDisconnected, path);
      else if (key.text == "ManufacturerData") push(Event::Kind::ManufacturerData, path);
      else if (key.text == "ServiceData") push(Event::Kind::ServiceData, path);
      else if (key.text == "UUIDs") push(Event::Kind::Services, path);
      else other = true;
    }
    if (other) push(Event::Kind::DeviceUpdated, path);
  }
}

// Hands out the oldest pending event, one per call, even if a single signal raised several. An
// empty result means the timeout has passed.
std::optional<Event> Central::next_event(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    drain();
    // Events are read through an index and the list is cleared once the last one is taken, so the
    // rest need not be shifted on each call.
    if (next_pending_ < pending_.size()) {
      Event e = std::move(pending_[next_pending_++]);
      if (next_pending_ == pending_.size()) {
        pending_.clear();
        next_pending_ = 0;
      }
      return e;
    }
    // Rounded up: with 0.4 ms left, rounding down would give 0 and end the wait early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (ended_) {
      // Nothing more can come; the caller still waits for its answer or its limit.
      std::this_thread::sleep_for(left);
      return std::nullopt;
    }
    // The loop then drains once more, so events that arrived before the loss are still handed out.
    if (!bus_->wait(left)) ended_ = true;
  }
}

std::optional<DeviceInfo> Central::device(const std::string& path) const {
  auto it = objects_->devices.find(path);
  // An entry without properties counts as unknown: a change signal for an unlisted device can
  // leave one behind.
  if (it == objects_->devices.end() || it->second.empty()) return std::nullopt;
  return device_info(path, it->second);
}

// Works in two stages: the Connect call, then a wait until BlueZ has read the device's services,
// without which characteristics would have nothing to list. The limit covers the second stage; the
// first has the call's own timeout.
fw::Status Central::connect(const std::string& device, const Clock& now, std::chrono::milliseconds resolve_limit) {
  CallError error;
  // A device that is already connected is not an error, and the wait for its services goes on as
  // usual.
  if (!bus_->call(device, kDevice, "Connect", {}, error, kConnectCallTimeoutMs) &&
      !error.is("org.bluez.Error.AlreadyConnected")) {
    // Here silence is put down to the device, so the general text about bluetoothd would mislead.
    if (error.is(DBUS_ERROR_NO_REPLY) || error.is(DBUS_ERROR_TIMEOUT))
      return fw::err("Bluetooth device did not answer the connection request: check that it is on and in range, "
                     "then try again");
    return fw::err(error.text());
  }
  auto started = now();
  // Asked once: a change made before our subscription would never come as a signal.
  CallError ignored;
  if (auto reply = bus_->call(
          device, kProperties, "Get",
          [](DBusMessageIter* it) {
            append_string(it, kDevice);
            append_string(it, "ServicesResolved");
          },
          ignored)) {
    auto args = read_args(reply.get());
    // Get answers with a variant, which read_value has already unwrapped, so the flag is read
    // directly. If the call failed, the loop below still finds out through signals.
    if (!args.empty() && args[0].boolean) return fw::ok();
  }
  // The map may still say "not connected" right after Connect returns, because its signal has not
  // been applied yet. Only a change from connected to not connected counts as a drop.
  bool was_connected = false;
  for (;;) {
    drain();
    if (auto d = this->device(device)) {
      if (d->services_resolved) return fw::ok();
      if (d->connected) was_connected = true;
      else if (was_connected)
        return fw::err("Bluetooth device dropped the connection while its services were read: try again");
    }
    if (ended_) return fw::err(kBusLost);
    if (now() - started > resolve_limit)
      return fw::err("Bluetooth device connected but did not list its services within " +
                     std::to_string(std::chrono::duration_cast<std::chrono::seconds>(resolve_limit).count()) +
                     " s: move it closer or restart it, then try again");
    // A bounded wait, so that the limit above is checked even if no signal arrives.
    if (!bus_->wait(kScanEventWait)) ended_ = true;
  }
}

// Asks BlueZ again, because the maps hold adapters and devices but no GATT objects. Call it after
// connect has succeeded, when the services are resolved.
Result<std::vector<Characteristic>> Central::characteristics(const std::string& device) {
  auto reply = bus_->call("/", kObjectManager, "GetManagedObjects");
  if (!reply) return fw::err(reply.error());
  auto objects = managed_objects(reply->get());
  // Collected in a pass of its own, since a characteristic names its service by path and the UUID
  // is found on the service object.
  std::map<std::string, std::string> services;  // path -> UUID
  for (const auto& [path, interfaces] : objects)
    if (auto it = interfaces.find(kGattService); it != interfaces.end() && has_prefix(path, device))
      if (auto* uuid = prop(it->second, "UUID")) services[path] = uuid_text(uuid->text);
  std::vector<Characteristic> out;
  for (const auto& [path, interfaces] : objects) {
    auto it = interfaces.find(kGattCharacteristic);
    if (it == interfaces.end() || !has_prefix(path, device)) continue;
    Characteristic c;
    c.path = path;
    if (auto* v = prop(it->second, "UUID")) c.uuid = uuid_text(v->text);
    if (auto* v = prop(it->second, "Service")) c.service_path = v->text;
    if (auto s = services.find(c.service_path); s != services.end()) c.service_uuid = s->second;
    else continue;  // a characteristic outside the device's own services
    if (auto* v = prop(it->second, "Flags"))
      for (const auto& f : v->items) c.flags.push_back(f.text);
    // Left unset if BlueZ does not give it; write_chunk then falls back on the profile's size.
    if (auto* v = prop(it->second, "MTU")) c.mtu = static_cast<std::uint16_t>(v->number);
    out.push_back(std::move(c));
  }
  return out;
}

void Central::disconnect(const std::string& device) {
  CallError ignored;
  bus_->call(device, kDevice, "Disconnect", {}, ignored, kDisconnectCallTimeoutMs);
}

// --- notifications --------------------------------------------------------------

NotificationStream::~NotificationStream() = default;

// Opens a connection of its own and sets the match rules, but does not start notifications. That
// is left to subscribe, so the first value already finds its rule in place.
Result<std::unique_ptr<NotificationStream>> NotificationStream::open(const std::string& device,
                                                                     const std::string& characteristic) {
  auto bus = Bus::open();
  if (!bus) return fw::err(bus.error());
  std::unique_ptr<NotificationStream> s(new NotificationStream());
  s->bus_ = std::move(*bus);
  s->device_ = device;
  s->characteristic_ = characteristic;
  // path_namespace covers the device and everything below it, so one rule brings both the
  // characteristic's values and the device's Connected changes.
  for (const std::string& rule :
       {kSignals + "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',path_namespace='" +
            device + "'",
        kSignals + "interface='org.freedesktop.DBus.ObjectManager',member='InterfacesRemoved'",
        std::string("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.bluez'")})
    if (auto st = s->bus_->add_match(rule); !st) return fw::err(st.error());
  return s;
}

fw::Status NotificationStream::subscribe() {
  auto reply = bus_->call(characteristic_, kGattCharacteristic, "StartNotify");
  if (!reply) return fw::err(reply.error());
  return fw::ok();
}

// Gives Data with value filled, Ended once the link cannot go on, or Idle. It waits at most once
// per call, so an unrelated message can bring Idle before the timeout; callers simply ask again.
NotificationStream::Next NotificationStream::next(std::chrono::milliseconds timeout, Bytes& value) {
  bool waited = false;
  for (;;) {
    Message m = bus_->pop();
    if (!m) {
      if (waited) return Next::Idle;
      if (!bus_->wait(timeout)) {
        // What came before the end still counts.
        if (!(m = bus_->pop())) return Next::Ended;
      }
      // After the wait the queue is worked through to its end, and only then does the call report
      // Idle.
      waited = true;
      if (!m) continue;
    }
    DBusMessage* msg = m.get();
    if (dbus_message_get_type(msg) != DBUS_MESSAGE_TYPE_SIGNAL) continue;
    if (is_signal(msg, DBUS_INTERFACE_LOCAL, "Disconnected")) return Next::Ended;
    const char* raw_path = dbus_message_get_path(msg);
    std::string_view path = raw_path ? raw_path : "";
    if (is_signal(msg, kProperties, "PropertiesChanged")) {
      auto args = read_args(msg);
      if (args.size() < 2) continue;
      // The rule also lets through the device's other characteristics, so path and interface are
      // both checked. A change without "Value", such as Notifying, is passed over.
      if (path == characteristic_ && args[0].text == kGattCharacteristic) {
        if (auto* v = args[1].find("Value")) {
          // Moves the bytes instead of copying them again. The const_cast is allowed because args
          // is a local object that is not const itself.
          value = std::move(const_cast<Value*>(v)->bytes);
          return Next::Data;
        }
      } else if (path == device_ && args[0].text == kDevice) {
        // Only an explicit false ends the link; a change that does not mention Connected says
        // nothing about it.
        if (auto* v = args[1].find("Connected"); v && !v->boolean) return Next::Ended;
      }
    } else if (is_signal(msg, kObjectManager, "InterfacesRemoved")) {
      auto args = read_args(msg);
      // Once either object is gone from BlueZ no value can come from it, whichever of its
      // interfaces the signal lists.
      if (!args.empty() && (args[0].text == device_ || args[0].text == characteristic_)) return Next::Ended;
    } else if (is_signal(msg, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
      auto args = read_args(msg);
      if (args.size() == 3 && args[0].text == kService && args[2].text.empty()) return Next::Ended;
    }
  }
}

void NotificationStream::disconnect_device() {
  CallError ignored;
  bus_->call(device_, kDevice, "Disconnect", {}, ignored, kDisconnectCallTimeoutMs);
}

}  // namespace bluez

// --- serial profiles ------------------------------------------------------------

const std::vector<BleUartProfile>& ble_devices() {
  // The order matters: match_profile takes the first entry that fits. The table is static, so a
  // pointer to an entry stays valid after the match. The first entry uses one characteristic for
  // both directions.
  static const std::vector<BleUartProfile> profiles{
      {"CC2541 based", "0000ffe0-0000-1000-8000-00805f9b34fb", "0000ffe1-0000-1000-8000-00805f9b34fb",
       "0000ffe1-0000-1000-8000-00805f9b34fb", 20},
      {"Nordic Semiconductor NRF", "6e400001-b5a3-f393-e0a9-e50e24dcca9e", "6e400003-b5a3-f393-e0a9-e50e24dcca9e",
       "6e400002-b5a3-f393-e0a9-e50e24dcca9e", 182},
      {"SpeedyBee Type 2", "0000abf0-0000-1000-8000-00805f9b34fb", "0000abf1-0000-1000-8000-00805f9b34fb",
       "0000abf2-0000-1000-8000-00805f9b34fb", 182},
      {"SpeedyBee Type 1", "00001000-0000-1000-8000-00805f9b34fb", "00001001-0000-1000-8000-00805f9b34fb",
       "00001002-0000-1000-8000-00805f9b34fb", 182},
  };
  return profiles;
}

// Gives the path for events that show a device being found or changing its data. Connections,
// removals and adapter changes give nothing, and the scan passes over them.
std::optional<std::string> event_id(const bluez::Event& event) {
  using K = bluez::Event::Kind;
  switch (event.kind) {
    case K::DeviceDiscovered:
    case K::DeviceUpdated:
    case K::ManufacturerData:
    case K::ServiceData:
    case K::Services:
      return event.path;
    default:
      return std::nullopt;
  }
}

// Goes through the profiles first and the device's services second, so a device that offers two
// known services gets the one higher in the table.
std::optional<ProfileMatch> match_profile(const std::vector<bluez::Characteristic>& characteristics) {
  for (const auto& profile : ble_devices()) {
    for (const auto& service : characteristics) {
      if (service.service_uuid != profile.service_uuid) continue;
      // Searches by the service's path, not its UUID, so two instances of one service are not
      // mixed into a pair.
      auto in_service = [&](std::string_view uuid) -> const bluez::Characteristic* {
        for (const auto& c : characteristics)
          if (c.service_path == service.service_path && c.uuid == uuid) return &c;
        return nullptr;
      };
      const auto* table_write = in_service(profile.write_uuid);
      const auto* table_notify = in_service(profile.notify_uuid);
      // A service that lacks either characteristic is no match, and the search goes on with the
      // next.
      if (!table_write || !table_notify) continue;
      // Swapped only when the flags allow nothing else.
      bool swap = table_write != table_notify && table_notify->writes() && table_write->notifies() &&
                  !(table_write->writes() && table_notify->notifies());
      return ProfileMatch{&profile, swap ? *table_notify : *table_write, swap ? *table_write : *table_notify};
    }
  }
  return std::nullopt;
}

// An ATT write spends 3 bytes of the MTU on its header: with a profile size of 182, an MTU of 100
// gives 97 and one of 247 gives 182. A missing MTU, or one of 3 or less, leaves the profile's
// size.
std::size_t write_chunk(std::size_t profile_chunk, std::optional<std::uint16_t> mtu) {
  if (mtu && *mtu > 3) return std::min<std::size_t>(profile_chunk, *mtu - 3);
  return profile_chunk;
}

std::vector<std::size_t> piece_sizes(std::size_t total, std::size_t chunk) {
  // A chunk of 0 would keep the loop from moving forward.
  chunk = std::max<std::size_t>(chunk, 1);
  std::vector<std::size_t> pieces;
  // 45 bytes in chunks of 20 give 20, 20 and 5; a total of 0 gives no pieces.
  for (std::size_t offset = 0; offset < total; offset += chunk) pieces.push_back(std::min(chunk, total - offset));
  return pieces;
}

// --- the link's handle ------------------------------------------------------------

struct BlePeripheral::Writer {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;

  static void serve(std::shared_ptr<Writer> w) {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(w->mutex);
        // The condition is checked under the lock, so a task queued before the thread gets here is
        // not missed.
        w->wake.wait(lock, [&] { return w->stopping || !w->tasks.empty(); });
        // Tested on the queue and not on stopping, so tasks still queued are run before the thread
        // ends.
        if (w->tasks.empty()) return;
        task = std::move(w->tasks.front());
        w->tasks.pop_front();
      }
      // Runs without the lock, so further writes can be queued while this one waits for BlueZ.
      task();
      task = nullptr;  // may release the link itself: not under the lock
    }
  }
};

// Returns a shared_ptr because write() relies on shared_from_this.
Result<std::shared_ptr<BlePeripheral>> BlePeripheral::open(const std::string& device) {
  auto bus = bluez::Bus::open();
  if (!bus) return fw::err(bus.error());
  std::shared_ptr<BlePeripheral> p(new BlePeripheral());
  p->bus_ = std::move(*bus);
  p->device_ = device;
  p->writer_ = std::make_shared<Writer>();
  try {
    // The thread holds the queue but not the handle, so an idle link can still be released.
    std::thread(Writer::serve, p->writer_).detach();
  } catch (const std::system_error& e) {
    return fw::err(std::string("Could not start the Bluetooth link's writer: ") + e.what());
  }
  return p;
}

// No write can be pending here, because each queued task holds a reference to this object. The
// flag just lets the idle thread leave its wait.
BlePeripheral::~BlePeripheral() {
  {
    std::lock_guard lock(writer_->mutex);
    writer_->stopping = true;
  }
  writer_->wake.notify_all();
}

// Returns at once. Writes run one after another in the order queued, and done is called on the
// writer thread, so it must not assume the caller's thread.
void BlePeripheral::write(std::string characteristic, Bytes data, std::size_t chunk, bool with_response,
                          std::function<void(fw::Status)> done) {
  {
    std::lock_guard lock(writer_->mutex);
    // self keeps the handle and its bus connection alive until the write has been answered, even
    // if the link is removed meanwhile.
    writer_->tasks.push_back([self = shared_from_this(), characteristic = std::move(characteristic),
                              data = std::move(data), chunk, with_response, done = std::move(done)] {
      done(self->write_now(characteristic, data, chunk, with_response));
    });
  }
  writer_->wake.notify_one();
}

// Runs on the writer thread and waits for each piece's answer before sending the next. It stops at
// the first failure, when earlier pieces may already have reached the device.
fw::Status BlePeripheral::write_now(const std::string& characteristic, const Bytes& data, std::size_t chunk,
                                    bool with_response) {
  const char* type = with_response ? "request" : "command";
  std::size_t offset = 0;
  for (std::size_t size : piece_sizes(data.size(), chunk)) {
    const std::uint8_t* piece = data.data() + offset;
    auto reply = bus_->call(characteristic, bluez::kGattCharacteristic, "WriteValue", [&](DBusMessageIter* it) {
      bluez::append_bytes(it, piece, size);
      bluez::append_options(it, {{"type", type}});
    });
    if (!reply) return fw::err(reply.error());
    offset += size;
  }
  return fw::ok();
}

// Goes out directly and not through the queue, so it does not wait behind pending writes.
void BlePeripheral::disconnect() {
  bluez::CallError ignored;
  bus_->call(device_, bluez::kDevice, "Disconnect", {}, ignored, bluez::kDisconnectCallTimeoutMs);
}

// --- commands -----------------------------------------------------------------------

namespace {

constexpr const char* kUserCancelled = "User cancelled Bluetooth device selection";
constexpr const char* kSelectionCancelled = "Bluetooth device selection cancelled";
constexpr const char* kPreferredNotFound = "Preferred Bluetooth device not found";
constexpr const char* kNoLongerAvailable = "Selected Bluetooth device is no longer available";
constexpr const char* kUnsupported = "Unsupported device (service UUID mismatch)";

bool blank(const std::string& s) {
  // An empty text counts as blank too. The unsigned char matters, since std::isspace is undefined
  // for negative values.
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

// The picker's answer channel: one answer at most; closed once its sending end is released.
struct SelectionChannel {
  std::mutex mutex;
  // The outer optional says whether there is an answer; the inner one is the device, or empty for
  // a cancel.
  std::optional<std::optional<std::string>> answer;
  bool closed = false;
};

// Marks the channel closed when the last copy of the sender is gone, which is how a waiting call
// learns that no answer can come.
struct ChannelCloser {
  std::shared_ptr<SelectionChannel> channel;
  ~ChannelCloser() {
    std::lock_guard lock(channel->mutex);
    channel->closed = true;
  }
};

// The sending end as ble_selection holds it; the call finds its own by the channel.
struct SelectionSender {
  std::shared_ptr<SelectionChannel> channel;
  // Shared because std::function may copy the sender: the channel closes with the last copy, not
  // the first.
  std::shared_ptr<ChannelCloser> closer;
  void operator()(std::optional<std::string> answer) const {
    std::lock_guard lock(channel->mutex);
    // The first answer stands and later ones are ignored.
    if (!channel->answer) channel->answer = std::move(answer);
  }
};

enum class Choice { Waiting, Chosen, Cancelled, Closed };

// Looks without waiting. The answer is checked before closed, because the sender is released right
// after it answers and both are then set.
Choice look(SelectionChannel& channel, std::string& chosen) {
  std::lock_guard lock(channel.mutex);
  if (channel.answer) {
    if (!*channel.answer) return Choice::Cancelled;
    chosen = **channel.answer;
    return Choice::Chosen;
  }
  return channel.closed ? Choice::Closed : Choice::Waiting;
}

Json device_item(const bluez::DeviceInfo& d) {
  return Json{{"deviceId", d.path},
              {"deviceName", d.name},
              {"address", d.address},
              {"rssi", d.rssi ? Json(*d.rssi) : Json(nullptr)},
              {"serviceUuids", d.uuids}};
}

// Takes the sender out of the slot before using it, so a second answer finds nobody to go to. The
// slot's mutex is taken before the channel's.
void answer_selection(DesktopState& state, std::optional<std::string> answer) {
  std::lock_guard lock(state.ble_selection.mutex);
  auto sender = std::move(state.ble_selection.value);
  // Moving from an optional leaves it engaged, so the slot has to be emptied explicitly.
  state.ble_selection.value.reset();
  if (sender && *sender) (*sender)(std::move(answer));
}

// Scans until a device is chosen (picker) or the preferred one is seen, then links it.
Result<Json> choose_and_connect(fw::EventSink& events, DesktopState& state, const std::string& wanted,
                                SelectionChannel* channel, const BleTiming& timing) {
  auto central = bluez::Central::open();
  if (!central) return fw::err(central.error());
  auto& c = **central;
  if (auto s = c.start_discovery(); !s) return fw::err(s.error());
  auto started = timing.now();
  std::unordered_map<std::string, std::string> names;  // every device this scan reported
  std::string chosen;
  for (;;) {
    // Checked on every turn, so an answer is noticed after at most one event wait.
    if (channel) {
      Choice choice = look(*channel, chosen);
      if (choice == Choice::Chosen) break;
      if (choice != Choice::Waiting) {
        c.stop_discovery();
        return fw::err(choice == Choice::Cancelled ? kUserCancelled : kSelectionCancelled);
      }
    } else if (timing.now() - started > timing.preferred_limit) {
      c.stop_discovery();
      return fw::err(kPreferredNotFound);
    }
    auto event = c.next_event(kScanEventWait);
    if (!event) continue;
    auto id = event_id(*event);
    if (!id) continue;
    auto device = c.device(*id);
    // The device may have been removed again since the event was queued.
    if (!device) continue;
    // The latest name wins. It can be empty, in which case connect_peripheral uses the profile's
    // name.
    names[*id] = device->name;
    if (channel) {
      // Sends an array with just the device that changed, not the whole list.
      events.emit("ble:devices-updated", Json::array({device_item(*device)}));
    } else if (*id == wanted) {
      chosen = *id;
      break;
    }
  }
  c.stop_discovery();
  auto name = names.find(chosen);
  // Refuses a path this scan did not report, for example a choice made from an older list.
  if (name == names.end()) return fw::err(kNoLongerAvailable);
  return connect_peripheral(events, state, c, chosen, name->second, timing);
}

// One link's notifications until it is closed or its device goes; ready is set once
// the subscription stands (or has failed), so the connect call answers after it.
void run_link(fw::EventSink& events, std::string id, std::string device, std::string characteristic,
              RunningFlag running, std::shared_ptr<std::promise<void>> ready) {
  // Must set ready like the good path does: connect_peripheral holds the same promise and would
  // otherwise wait for ever.
  auto set_up_failed = [&](const std::string& message) {
    events.emit("ble:error", Json{{"connId", id}, {"message", message}});
    ready->set_value();
  };
  auto stream = bluez::NotificationStream::open(device, characteristic);
  if (!stream) return set_up_failed(stream.error());
  if (auto s = (*stream)->subscribe(); !s) return set_up_failed(s.error());
  ready->set_value();
  Bytes value;
  // The flag is read between waits, so clearing it takes effect after at most one more call of
  // next.
  while (running->load()) {
    auto next = (*stream)->next(kNotificationWait, value);
    if (next == bluez::NotificationStream::Next::Ended) break;
    if (next == bluez::NotificationStream::Next::Data)
      events.emit_data("ble:data", "connId", id, value.data(), value.size());
  }
  (*stream)->disconnect_device();
  stream->reset();
  events.emit("ble:closed", Json{{"connId", id}});
}

}  // namespace

// Takes a found device to a running link. Each failure goes through fail, which disconnects first.
// The central is needed only during this call, as the link's two sides open connections of their
// own.
Result<Json> connect_peripheral(fw::EventSink& events, DesktopState& state, bluez::Central& central,
                                const std::string& device_id, const std::string& scanned_name,
                                const BleTiming& timing) {
  // A device left connected after a failure often stops advertising: nobody could pick it again.
  auto fail = [&](const std::string& text) -> Result<Json> {
    central.disconnect(device_id);
    return fw::err(text);
  };
  if (auto s = central.connect(device_id, timing.now, timing.resolve_limit); !s) return fail(s.error());
  auto characteristics = central.characteristics(device_id);
  if (!characteristics) return fail(characteristics.error());
  auto match = match_profile(*characteristics);
  if (!match) return fail(kUnsupported);
  auto peripheral = BlePeripheral::open(device_id);
  if (!peripheral) return fail(peripheral.error());

  std::string id = next_id(state.next_ble_id);
  RunningFlag running = new_running_flag();
  // Stored before the thread starts, so the id can already be looked up when its first event goes
  // out. Writes ask for a response only if the characteristic does not allow writing without one.
  state.ble_connections.insert(
      id, BleConnection{*peripheral, running, match->write.path,
                        write_chunk(match->profile->chunk_size, match->write.mtu),
                        !match->write.writes_without_response()});
  auto ready = std::make_shared<std::promise<void>>();
  auto set_up = ready->get_future();
  try {
    std::thread(run_link, std::ref(events), id, device_id, match->notify.path, running, ready).detach();
  } catch (const std::system_error& e) {
    // Takes the entry out again, or the id would stay behind with no thread reading for it.
    state.ble_connections.close(id);
    return fail(std::string("Could not start the Bluetooth link: ") + e.what());
  }
  // Holds the answer back until the subscription has been tried, so a page that writes straight
  // away does not miss the device's reply.
  set_up.wait();
  std::string name = blank(scanned_name) ? std::string(match->profile->name) : scanned_name;
  return Json{{"connId", id}, {"deviceId", device_id}, {"deviceName", name}};
}

// A blank preferred id opens the picker; any other text waits for that device without one.
Result<Json> ble_connect(fw::EventSink& events, DesktopState& state, const std::optional<std::string>& preferred,
                         const BleTiming& timing) {
  std::string wanted = preferred.value_or("");
  std::shared_ptr<SelectionChannel> channel;
  if (blank(wanted)) {
    channel = std::make_shared<SelectionChannel>();
    std::optional<std::function<void(std::optional<std::string>)>> earlier;
    {
      // Taking out the earlier sender and installing the new one happen under one lock, so an
      // answer goes to exactly one of them.
      std::lock_guard lock(state.ble_selection.mutex);
      earlier = std::move(state.ble_selection.value);
      state.ble_selection.value = SelectionSender{channel, std::shared_ptr<ChannelCloser>(new ChannelCloser{channel})};
    }
    earlier.reset();  // the call that waited on it ends with "selection cancelled"
    events.emit("ble:devices-updated", Json::array());
  }
  auto result = choose_and_connect(events, state, wanted, channel.get(), timing);
  if (channel) {
    // Only our own pending choice: a later call's picker stays usable.
    std::optional<std::function<void(std::optional<std::string>)>> ours;
    // ours is declared before the lock and so destroyed after it: the sender is released, and its
    // channel closed, once the slot's mutex is free.
    std::lock_guard lock(state.ble_selection.mutex);
    auto& slot = state.ble_selection.value;
    // The slot holds a plain std::function, so target looks inside for the sender and compares
    // channels to tell whether it is still this call's own.
    if (slot && slot->target<SelectionSender>() && slot->target<SelectionSender>()->channel == channel) {
      ours = std::move(slot);
      slot.reset();
    }
  }
  return result;
}

void ble_select_device(DesktopState& state, const std::string& device_id) { answer_selection(state, device_id); }

// The empty answer is what look reports as a cancel, which ends the scan with the "User cancelled"
// text.
void ble_cancel_select(DesktopState& state) { answer_selection(state, std::nullopt); }

// Answers reply once on each path: rejected for an unknown link, resolved at once for empty data,
// otherwise from the writer thread after the last piece or the first failure.
void ble_write(DesktopState& state, const std::string& conn_id, const Bytes& data, fw::ReplyPtr reply) {
  auto link = state.ble_connections.find(conn_id);
  if (!link || !link->peripheral) return reply->reject("Bluetooth connection " + conn_id + " not found");
  if (data.empty()) return reply->resolve(nullptr);
  link->peripheral->write(link->write_char, data, link->chunk_size, link->write_with_response,
                          [reply](fw::Status s) {
                            if (s) reply->resolve(nullptr);
                            else reply->reject(s.error());
                          });
}

// The entry goes first, so later writes no longer find the link, and then the device is told to
// disconnect. An unknown id does nothing. The "ble:closed" event comes from run_link, not from
// here.
void ble_close(DesktopState& state, const std::string& conn_id) {
  auto link = state.ble_connections.close(conn_id);
  if (link && link->peripheral) link->peripheral->disconnect();
}

}  // namespace pellan
