#!/usr/bin/python3
"""A stand-in BlueZ for the Bluetooth tests, on a private system bus of its own.

Starts dbus-daemon with bus.conf on a socket in a temporary folder, claims org.bluez there with
python-dbusmock's bluez5 template (adapters, agent manager) and adds devices with GATT serial
services of our own, following BlueZ's published D-Bus API. A device's UART can be bridged to a TCP
peer: written bytes go to the peer, the peer's bytes come back as notifications.

The first line on stdout is {"address": ...}; then each JSON line on stdin is a command answered by
one JSON line on stdout. Stdin closed or SIGTERM ends the mock and its bus.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

tmp = tempfile.mkdtemp(prefix='pellan-ble-')
address = 'unix:path=' + os.path.join(tmp, 'bus')
daemon = subprocess.Popen(
    ['dbus-daemon', '--config-file', os.path.join(HERE, 'bus.conf'), '--address', address, '--nofork',
     '--print-address=1'],
    stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
bus_address = daemon.stdout.readline().decode().strip()
if not bus_address:
    sys.stderr.write('mock bluez: dbus-daemon did not start\n')
    shutil.rmtree(tmp, ignore_errors=True)
    sys.exit(1)
os.environ['DBUS_SYSTEM_BUS_ADDRESS'] = bus_address


def shutdown(*_):
    try:
        daemon.terminate()
        daemon.wait(2)
    except Exception:  # noqa: BLE001 - leaving anyway
        daemon.kill()
    shutil.rmtree(tmp, ignore_errors=True)
    os._exit(0)


signal.signal(signal.SIGTERM, shutdown)
signal.signal(signal.SIGINT, shutdown)

import dbus  # noqa: E402
import dbus.mainloop.glib  # noqa: E402
import dbus.service  # noqa: E402
import dbusmock  # noqa: E402
from dbusmock import mockobject  # noqa: E402
from gi.repository import GLib  # noqa: E402

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)

ADAPTER = 'org.bluez.Adapter1'
DEVICE = 'org.bluez.Device1'
SERVICE = 'org.bluez.GattService1'
CHAR = 'org.bluez.GattCharacteristic1'
PROPS = 'org.freedesktop.DBus.Properties'
MANAGER = 'org.freedesktop.DBus.ObjectManager'


def uuid16(short):
    return f'0000{short}-0000-1000-8000-00805f9b34fb'


def nordic(n):
    return f'6e40000{n}-b5a3-f393-e0a9-e50e24dcca9e'


# Each profile: services as (uuid, [(char uuid, flags, role)]); role is 'w', 'n' or 'wn'.
W = ['write-without-response', 'write']
N = ['notify']
PROFILES = {
    'cc2541': [(uuid16('ffe0'), [(uuid16('ffe1'), ['read'] + W + N, 'wn')])],
    # Real Nordic UART modules: RX (written by the central) is 0002, TX (notifies) is 0003.
    'nordic': [(nordic(1), [(nordic(2), W, 'w'), (nordic(3), N, 'n')])],
    'nordic-table': [(nordic(1), [(nordic(3), W, 'w'), (nordic(2), N, 'n')])],
    'speedybee2': [(uuid16('abf0'), [(uuid16('abf1'), W, 'w'), (uuid16('abf2'), N, 'n')])],
    'speedybee1': [(uuid16('1000'), [(uuid16('1001'), W, 'w'), (uuid16('1002'), N, 'n')])],
    'cc2541+nordic': [(nordic(1), [(nordic(2), W, 'w'), (nordic(3), N, 'n')]),
                      (uuid16('ffe0'), [(uuid16('ffe1'), ['read'] + W + N, 'wn')])],
    'unknown': [(uuid16('ffff'), [(uuid16('fff1'), W, 'w'), (uuid16('fff2'), N, 'n')])],
    'none': [],
}
# Largest notification the stand-in sends for a profile when the device states no MTU.
NOTIFY_PIECE = {'cc2541': 20, 'cc2541+nordic': 20}

devices = {}  # device path -> Dev


def variant(value, kind):
    return kind(value, variant_level=1)


def byte_array(data):
    return dbus.Array([dbus.Byte(b) for b in data], signature='y')


def failure(text):
    name, _, message = text.partition(': ')
    if not message:
        name, message = 'org.bluez.Error.Failed', text
    return dbus.exceptions.DBusException(message, name=name)


class Dev:
    def __init__(self, path, setup):
        self.path = path
        self.setup = setup
        self.profile = setup.get('profile', 'nordic')
        self.chars = {}  # char path -> {'uuid', 'role', 'notifying'}
        self.writes = []
        self.gatt_added = False
        self.peer = None
        self.peer_watch = None
        self.notify_path = None

    @property
    def obj(self):
        return mockobject.objects[self.path]

    def set_props(self, iface, changed, path=None):
        obj = mockobject.objects[path or self.path]
        for k, v in changed.items():
            obj.props[iface][k] = v
        obj.EmitSignal(PROPS, 'PropertiesChanged', 'sa{sv}as', [iface, changed, []])

    def piece(self):
        mtu = self.setup.get('mtu')
        if mtu:
            return max(1, mtu - 3)
        return NOTIFY_PIECE.get(self.profile, 182)

    def add_gatt(self):
        if self.gatt_added:
            return
        self.gatt_added = True
        handle = 0x0010
        for service_uuid, chars in PROFILES[self.profile]:
            spath = f'{self.path}/service{handle:04x}'
            handle += 1
            self.obj.AddObject(spath, SERVICE, {
                'UUID': variant(service_uuid, dbus.String),
                'Device': variant(self.path, dbus.ObjectPath),
                'Primary': variant(True, dbus.Boolean),
                'Includes': dbus.Array([], signature='o', variant_level=1),
            }, [])
            self.obj.object_manager_emit_added(spath)
            for char_uuid, flags, role in chars:
                cpath = f'{spath}/char{handle:04x}'
                handle += 2
                if 'w' in role and self.setup.get('writeWithoutResponse') is False:
                    flags = [f for f in flags if f != 'write-without-response']
                props = {
                    'UUID': variant(char_uuid, dbus.String),
                    'Service': variant(spath, dbus.ObjectPath),
                    'Flags': dbus.Array(flags, signature='s', variant_level=1),
                    'Value': dbus.Array([], signature='y', variant_level=1),
                    'Notifying': variant(False, dbus.Boolean),
                }
                if self.setup.get('mtu'):
                    props['MTU'] = variant(self.setup['mtu'], dbus.UInt16)
                self.obj.AddObject(cpath, CHAR, props, [
                    ('StartNotify', '', '', start_notify),
                    ('StopNotify', '', '', stop_notify),
                    ('WriteValue', 'aya{sv}', '', write_value),
                    ('ReadValue', 'a{sv}', 'ay', read_value),
                ])
                self.obj.object_manager_emit_added(cpath)
                self.chars[cpath] = {'uuid': char_uuid, 'role': role}
                if 'n' in role and self.notify_path is None:
                    self.notify_path = cpath

    def notify(self, data, path=None):
        # The characteristic the central subscribed to; a device with two UART services has two candidates.
        path = path or next((p for p, c in self.chars.items()
                             if 'n' in c['role'] and mockobject.objects[p].props[CHAR]['Notifying']), self.notify_path)
        if not path or not mockobject.objects[path].props[CHAR]['Notifying']:
            return False
        value = dbus.Array([dbus.Byte(b) for b in data], signature='y', variant_level=1)
        mockobject.objects[path].props[CHAR]['Value'] = value
        mockobject.objects[path].EmitSignal(PROPS, 'PropertiesChanged', 'sa{sv}as', [CHAR, {'Value': value}, []])
        return True

    def open_peer(self):
        peer = self.setup.get('peer')
        if not peer or self.peer:
            return
        self.peer = socket.create_connection((peer.get('host', '127.0.0.1'), peer['port']), timeout=5)
        self.peer.setblocking(False)
        self.peer_watch = GLib.io_add_watch(self.peer.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, self.on_peer)

    def close_peer(self):
        if self.peer_watch:
            GLib.source_remove(self.peer_watch)
            self.peer_watch = None
        if self.peer:
            self.peer.close()
            self.peer = None

    def on_peer(self, *_):
        try:
            data = self.peer.recv(65536)
        except BlockingIOError:
            return True
        except OSError:
            data = b''
        if not data:
            self.peer_watch = None
            self.close_peer()
            return False
        step = self.piece()
        for i in range(0, len(data), step):
            self.notify(data[i:i + step])
        return True

    def drop(self):
        """The device ends the link by itself (out of range, powered down)."""
        self.close_peer()
        for cpath in self.chars:
            mockobject.objects[cpath].props[CHAR]['Notifying'] = False
        if self.obj.props[DEVICE]['Connected']:
            self.set_props(DEVICE, {'ServicesResolved': variant(False, dbus.Boolean),
                                    'Connected': variant(False, dbus.Boolean)})


def dev_of(obj):
    path = obj.path
    while path not in devices:
        path = path.rsplit('/', 1)[0]
        if not path:
            raise dbus.exceptions.DBusException('no device', name='org.bluez.Error.DoesNotExist')
    return devices[path]


def connect(obj):
    dev = devices[obj.path]
    if dev.setup.get('connectError'):
        raise failure(dev.setup['connectError'])
    if obj.props[DEVICE]['Connected']:
        raise dbus.exceptions.DBusException('Already Connected', name='org.bluez.Error.AlreadyConnected')
    dev.set_props(DEVICE, {'Connected': variant(True, dbus.Boolean)})
    delay = dev.setup.get('resolveDelayMs', 50)

    def resolve():
        if obj.props[DEVICE]['Connected']:
            dev.add_gatt()
            dev.set_props(DEVICE, {'ServicesResolved': variant(True, dbus.Boolean)})
        return False

    if delay >= 0:
        GLib.timeout_add(delay, resolve)


def disconnect(obj):
    dev = devices[obj.path]
    dev.drop()


def start_notify(obj):
    dev = dev_of(obj)
    if dev.setup.get('startNotifyError'):
        raise failure(dev.setup['startNotifyError'])
    if not devices[dev.path].obj.props[DEVICE]['Connected']:
        raise dbus.exceptions.DBusException('Not connected', name='org.bluez.Error.NotConnected')
    if 'n' not in dev.chars[obj.path]['role']:
        raise dbus.exceptions.DBusException('Operation is not supported', name='org.bluez.Error.NotSupported')
    if obj.props[CHAR]['Notifying']:
        raise dbus.exceptions.DBusException('Already notifying', name='org.bluez.Error.InProgress')
    dev.set_props(CHAR, {'Notifying': variant(True, dbus.Boolean)}, obj.path)
    dev.open_peer()


def stop_notify(obj):
    dev = dev_of(obj)
    dev.set_props(CHAR, {'Notifying': variant(False, dbus.Boolean)}, obj.path)


def write_value(obj, value, options):
    dev = dev_of(obj)
    if dev.setup.get('writeError'):
        raise failure(dev.setup['writeError'])
    if not dev.obj.props[DEVICE]['Connected']:
        raise dbus.exceptions.DBusException('Not connected', name='org.bluez.Error.NotConnected')
    info = dev.chars[obj.path]
    kind = str(options.get('type', ''))
    if 'w' not in info['role'] or (kind == 'command' and 'write-without-response' not in obj.props[CHAR]['Flags']):
        raise dbus.exceptions.DBusException('Operation is not supported', name='org.bluez.Error.NotSupported')
    data = bytes(value)
    mtu = dev.setup.get('mtu')
    if mtu and len(data) > mtu - 3:
        raise dbus.exceptions.DBusException('Invalid Length', name='org.bluez.Error.InvalidValueLength')
    dev.writes.append({'uuid': info['uuid'], 'type': kind, 'data': list(data)})
    if dev.peer:
        try:
            dev.peer.sendall(data)
        except OSError:
            dev.close_peer()


def read_value(obj, _options):
    return obj.props[CHAR]['Value']


# ---- the bus ----
system_bus = dbus.SystemBus()
bus_name = dbus.service.BusName('org.bluez', system_bus, allow_replacement=True, replace_existing=True,
                                do_not_queue=True)
main = mockobject.DBusMockObject(bus_name, '/', MANAGER, {}, os.devnull, True)  # its call log would go to stdout
mockobject.objects['/'] = main
main.AddTemplate('bluez5', {})


def start_discovery(adapter):
    if not adapter.props[ADAPTER]['Powered']:
        raise dbus.exceptions.DBusException('Resource Not Ready', name='org.bluez.Error.NotReady')
    adapter.props[ADAPTER]['Discovering'] = variant(True, dbus.Boolean)
    adapter.EmitSignal(PROPS, 'PropertiesChanged', 'sa{sv}as', [ADAPTER, {'Discovering': adapter.props[ADAPTER]['Discovering']}, []])

    # Devices BlueZ already knows are reported again as they are heard (their signal strength).
    def heard():
        for path, dev in list(devices.items()):
            if path.startswith(adapter.path + '/') and path in mockobject.objects:
                props = dev.obj.props[DEVICE]
                if not props['Connected']:
                    rssi = props.get('RSSI', variant(-70, dbus.Int16))
                    dev.set_props(DEVICE, {'RSSI': variant(int(rssi), dbus.Int16)})
        return False

    GLib.timeout_add(50, heard)


def cmd_adapter(req):
    name = req.get('name', 'hci0')
    path = main.AddAdapter(name, req.get('alias', 'pellan-test'))
    mockobject.objects[path].AddMethods(ADAPTER, [('StartDiscovery', '', '', start_discovery)])
    if req.get('powered') is False:
        cmd_power({'name': name, 'powered': False})
    return str(path)


def cmd_power(req):
    path = '/org/bluez/' + req.get('name', 'hci0')
    obj = mockobject.objects[path]
    obj.props[ADAPTER]['Powered'] = variant(bool(req.get('powered', True)), dbus.Boolean)
    obj.EmitSignal(PROPS, 'PropertiesChanged', 'sa{sv}as', [ADAPTER, {'Powered': obj.props[ADAPTER]['Powered']}, []])
    return None


def cmd_device(req):
    adapter = '/org/bluez/' + req.get('adapter', 'hci0')
    if adapter not in mockobject.objects:
        raise ValueError('no adapter ' + adapter)
    addr = req['address'].upper()
    path = adapter + '/dev_' + addr.replace(':', '_')
    profile = req.get('profile', 'nordic')
    if profile not in PROFILES:
        raise ValueError('unknown profile ' + profile)
    props = {
        'Address': variant(addr, dbus.String),
        'AddressType': variant('random', dbus.String),
        'Adapter': variant(adapter, dbus.ObjectPath),
        'Paired': variant(False, dbus.Boolean),
        'Trusted': variant(False, dbus.Boolean),
        'Blocked': variant(False, dbus.Boolean),
        'Connected': variant(False, dbus.Boolean),
        'ServicesResolved': variant(False, dbus.Boolean),
        'UUIDs': dbus.Array([s for s, _ in PROFILES[profile]] + req.get('uuids', []), signature='s', variant_level=1),
    }
    name = req.get('name', '')
    if name:
        props['Name'] = variant(name, dbus.String)
        props['Alias'] = variant(name, dbus.String)
    else:
        # BlueZ gives an unnamed device its address, dashed, as the alias.
        props['Alias'] = variant(addr.replace(':', '-'), dbus.String)
    if req.get('rssi') is not None:
        props['RSSI'] = variant(req['rssi'], dbus.Int16)
    if req.get('serviceData'):
        props['ServiceData'] = service_data(req['serviceData'])
    if req.get('manufacturerData'):
        props['ManufacturerData'] = manufacturer_data(req['manufacturerData'])
    main.AddObject(path, DEVICE, props, [
        ('Connect', '', '', connect),
        ('Disconnect', '', '', disconnect),
        ('Pair', '', '', ''),
        ('CancelPairing', '', '', ''),
        ('ConnectProfile', 's', '', ''),
        ('DisconnectProfile', 's', '', ''),
    ])
    devices[path] = Dev(path, req)
    main.object_manager_emit_added(path)
    return path


def service_data(data):
    return dbus.Dictionary({k: byte_array(v) for k, v in data.items()}, signature='sv', variant_level=1)


def manufacturer_data(data):
    return dbus.Dictionary({dbus.UInt16(int(k)): byte_array(v) for k, v in data.items()}, signature='qv',
                           variant_level=1)


def cmd_advertise(req):
    dev = devices[req['path']]
    changed = {}
    if 'rssi' in req:
        changed['RSSI'] = variant(req['rssi'], dbus.Int16)
    if 'name' in req:
        changed['Name'] = variant(req['name'], dbus.String)
        changed['Alias'] = variant(req['name'], dbus.String)
    if 'uuids' in req:
        changed['UUIDs'] = dbus.Array(req['uuids'], signature='s', variant_level=1)
    if 'serviceData' in req:
        changed['ServiceData'] = service_data(req['serviceData'])
    if 'manufacturerData' in req:
        changed['ManufacturerData'] = manufacturer_data(req['manufacturerData'])
    dev.set_props(DEVICE, changed)
    return None


def cmd_flood(req):
    dev = devices[req['path']]
    count, size = int(req.get('count', 10000)), max(4, int(req.get('size', 20)))
    filler = bytes(size - 4)
    start = time.monotonic()
    sent = 0
    for i in range(count):
        if dev.notify(i.to_bytes(4, 'big') + filler):
            sent += 1
    return {'count': sent, 'ms': (time.monotonic() - start) * 1000}


def cmd_state(req):
    dev = devices[req['path']]
    props = dev.obj.props[DEVICE]
    adapter = mockobject.objects[str(props['Adapter'])].props[ADAPTER]
    return {
        'connected': bool(props['Connected']),
        'servicesResolved': bool(props['ServicesResolved']),
        'notifying': any(bool(mockobject.objects[c].props[CHAR]['Notifying']) for c in dev.chars),
        'discovering': bool(adapter['Discovering']),
    }


def cmd_remove(req):
    path = req['path']
    dev = devices.pop(path)
    dev.close_peer()
    for sub in [p for p in list(mockobject.objects) if p.startswith(path + '/')]:
        main.RemoveObject(sub)
    main.RemoveObject(path)
    main.EmitSignal(MANAGER, 'InterfacesRemoved', 'oas', [dbus.ObjectPath(path), [DEVICE]])
    return None


def cmd_remove_adapter(req):
    name = req.get('name', 'hci0')
    for path in [p for p in devices if p.startswith('/org/bluez/' + name + '/')]:
        devices.pop(path).close_peer()
    main.RemoveAdapterWithDevices(name)
    return None


COMMANDS = {
    'adapter': cmd_adapter,
    'remove-adapter': cmd_remove_adapter,
    'power': cmd_power,
    'device': cmd_device,
    'advertise': cmd_advertise,
    'writes': lambda req: devices[req['path']].writes,
    'notify': lambda req: devices[req['path']].notify(bytes(req['data'])),
    'flood': cmd_flood,
    'disconnect': lambda req: devices[req['path']].drop(),
    'state': cmd_state,
    'characteristics': lambda req: [{'path': c, 'uuid': i['uuid'], 'role': i['role']}
                                    for c, i in devices[req['path']].chars.items()],
    'remove': cmd_remove,
    'discovering': lambda req: bool(mockobject.objects['/org/bluez/' + req.get('name', 'hci0')].props[ADAPTER]['Discovering']),
}

pending = b''


def on_stdin(fd, cond):
    global pending
    chunk = os.read(fd, 65536)
    if not chunk:
        shutdown()
    pending += chunk
    while b'\n' in pending:
        line, pending = pending.split(b'\n', 1)
        if not line.strip():
            continue
        req = {}
        try:
            req = json.loads(line)
            reply = {'id': req.get('id'), 'ok': True, 'result': COMMANDS[req['cmd']](req)}
        except Exception as e:  # noqa: BLE001 - every failure goes back to the test
            reply = {'id': req.get('id') if isinstance(req, dict) else None, 'ok': False,
                     'error': f'{type(e).__name__}: {e}'}
        sys.stdout.write(json.dumps(reply, default=str) + '\n')
        sys.stdout.flush()
    return True


GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_stdin)
sys.stdout.write(json.dumps({'address': bus_address}) + '\n')
sys.stdout.flush()
try:
    GLib.MainLoop().run()
finally:
    shutdown()
