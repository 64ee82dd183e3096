'''fprintd stand-in for the fingerprint tests (python3-dbusmock template).

The manager and one device with the calls the program makes. The test steers
it through org.pelisk.FprintdMock on the device object:
  Configure(as fingers, as results, s claimError, b hasDevice)
    results are "name:done" pairs ("verify-match:1") emitted as VerifyStatus
    right after VerifyStart; none means the reader waits for a finger.
  GetLog() -> as   the device calls made so far, "Method(arg)".
'''

import dbus

BUS_NAME = 'net.reactivated.Fprint'
MAIN_OBJ = '/net/reactivated/Fprint/Manager'
MAIN_IFACE = 'net.reactivated.Fprint.Manager'
SYSTEM_BUS = True

DEVICE = '/net/reactivated/Fprint/Device/0'
DEVICE_IFACE = 'net.reactivated.Fprint.Device'
CONTROL_IFACE = 'org.pelisk.FprintdMock'
ERROR = 'net.reactivated.Fprint.Error.'

state = {'fingers': ['right-index-finger'], 'results': ['verify-match:1'], 'claimError': '',
         'hasDevice': True, 'claimed': False, 'log': []}


def fail(name, text):
    raise dbus.exceptions.DBusException(text, name=ERROR + name)


def get_default_device(_self):
    if not state['hasDevice']:
        fail('NoSuchDevice', 'No devices available')
    return dbus.ObjectPath(DEVICE)


def list_enrolled(_self, user):
    state['log'].append('ListEnrolledFingers(%s)' % user)
    if not state['fingers']:
        fail('NoEnrolledPrints', 'Failed to discover prints')
    return dbus.Array(state['fingers'], signature='s')


def claim(_self, user):
    state['log'].append('Claim(%s)' % user)
    if state['claimError']:
        fail(state['claimError'], 'Claim refused')
    state['claimed'] = True


def release(_self):
    state['log'].append('Release()')
    state['claimed'] = False


def verify_start(self, finger):
    state['log'].append('VerifyStart(%s)' % finger)
    for item in state['results']:
        result, done = item.split(':')
        self.EmitSignal(DEVICE_IFACE, 'VerifyStatus', 'sb', [result, done == '1'])


def verify_stop(_self):
    state['log'].append('VerifyStop()')


def configure(_self, fingers, results, claim_error, has_device):
    state.update({'fingers': list(fingers), 'results': list(results), 'claimError': str(claim_error),
                  'hasDevice': bool(has_device)})


def get_log(_self):
    return dbus.Array(state['log'], signature='s')


def load(mock, _parameters):
    mock.AddMethods(MAIN_IFACE, [
        ('GetDefaultDevice', '', 'o', get_default_device),
        ('GetDevices', '', 'ao', lambda self: dbus.Array([DEVICE], signature='o')),
    ])
    mock.AddObject(DEVICE, DEVICE_IFACE, {'name': 'Pelisk test reader', 'scan-type': 'press'}, [
        ('ListEnrolledFingers', 's', 'as', list_enrolled),
        ('Claim', 's', '', claim),
        ('Release', '', '', release),
        ('VerifyStart', 's', '', verify_start),
        ('VerifyStop', '', '', verify_stop),
    ])
    import dbusmock  # pylint: disable=import-outside-toplevel
    device = dbusmock.get_object(DEVICE)
    device.AddMethods(CONTROL_IFACE, [
        ('Configure', 'asassb', '', configure),
        ('GetLog', '', 'as', get_log),
    ])
