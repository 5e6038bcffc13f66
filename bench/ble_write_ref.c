// The yardstick for "ble write": the least a libdbus-1 client does to write a block to a
// characteristic in pieces, each WriteValue awaited before the next, as our link's writer does.
//
//   ble_write_ref <characteristic path> <piece bytes> <total bytes> [command|request]
//
// Connects to DBUS_SYSTEM_BUS_ADDRESS (else the system bus) and prints one JSON line:
//   {"bytes": <written>, "pieces": <count>, "ms": <elapsed>, "bytesPerSecond": <rate>}
// Build: cc -O2 -o ble_write_ref ble_write_ref.c $(pkg-config --cflags --libs dbus-1)
#include <dbus/dbus.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The variable's address is used if it is set and not empty, otherwise the fixed socket path. The
// caller owns the result and must close and unref it; NULL means the reason has already been
// printed.
static DBusConnection *open_bus(void) {
  DBusError e;
  dbus_error_init(&e);
  const char *address = getenv("DBUS_SYSTEM_BUS_ADDRESS");
  DBusConnection *c =
      dbus_connection_open_private(address && *address ? address : "unix:path=/var/run/dbus/system_bus_socket", &e);
  if (c) {
    // With this off, a lost bus shows up as a failed call, which main turns into exit status 1,
    // instead of libdbus ending the process.
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    if (!dbus_bus_register(c, &e)) {
      // A private connection has to be closed before its last reference is dropped; libdbus does
      // not do it on unref.
      dbus_connection_close(c);
      dbus_connection_unref(c);
      c = NULL;
    }
  }
  if (!c) {
    fprintf(stderr, "ble_write_ref: %s\n", e.message ? e.message : "no bus");
    dbus_error_free(&e);
  }
  return c;
}

// Builds one call with the arguments ay and a{sv} and blocks until it is answered. That wait keeps
// one piece in flight, so the measured time holds a full bus round trip per piece, also for
// "command".
static int write_piece(DBusConnection *c, const char *path, const unsigned char *data, int size, const char *type) {
  DBusMessage *m = dbus_message_new_method_call("org.bluez", path, "org.bluez.GattCharacteristic1", "WriteValue");
  DBusMessageIter it, array, dict, entry, variant;
  dbus_message_iter_init_append(m, &it);
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "y", &array);
  // libdbus wants the address of the data pointer here and copies the bytes into the message.
  dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &data, size);
  dbus_message_iter_close_container(&it, &array);
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
  dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, NULL, &entry);
  const char *key = "type";
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant);
  dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &type);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(&dict, &entry);
  dbus_message_iter_close_container(&it, &dict);

  DBusError e;
  dbus_error_init(&e);
  // -1 takes libdbus's default timeout. An error reply also comes back as NULL with e filled in.
  DBusMessage *reply = dbus_connection_send_with_reply_and_block(c, m, -1, &e);
  dbus_message_unref(m);
  if (!reply) {
    fprintf(stderr, "ble_write_ref: WriteValue: %s\n", e.message ? e.message : "failed");
    dbus_error_free(&e);
    return 0;
  }
  dbus_message_unref(reply);
  return 1;
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s <characteristic path> <piece bytes> <total bytes> [command|request]\n", argv[0]);
    return 2;
  }
  const char *path = argv[1];
  long piece = strtol(argv[2], NULL, 10), total = strtol(argv[3], NULL, 10);
  const char *type = argc > 4 ? argv[4] : "command";
  // The path is checked here because libdbus treats a malformed one as a programming error when
  // the message is built. A total of 0 is accepted and sends nothing.
  if (piece <= 0 || total < 0 || !dbus_validate_path(path, NULL)) {
    fprintf(stderr, "ble_write_ref: bad arguments\n");
    return 2;
  }
  DBusConnection *c = open_bus();
  if (!c) return 1;
  unsigned char *data = malloc((size_t)piece);
  for (long i = 0; i < piece; ++i) data[i] = (unsigned char)i;

  long written = 0, pieces = 0;
  double start = now_ms();
  while (written < total) {
    // The last piece is what remains: 50 bytes in pieces of 20 go out as 20, 20 and 10.
    int size = (int)(total - written < piece ? total - written : piece);
    if (!write_piece(c, path, data, size, type)) return 1;
    written += size;
    ++pieces;
  }
  double ms = now_ms() - start;
  printf("{\"bytes\": %ld, \"pieces\": %ld, \"ms\": %.3f, \"bytesPerSecond\": %.1f}\n", written, pieces, ms,
         ms > 0 ? written * 1000.0 / ms : 0.0);
  free(data);
  dbus_connection_close(c);
  dbus_connection_unref(c);
  return 0;
}
