#!/usr/bin/env bash
# tango-picture.sh [OUT.png]: the README's picture of qvlaser-tango: a generic Taurus form
# (python3-taurus, nothing written for this server) on a device of the virtual laser, under Xvfb.
# It starts a private Tango database as the Tango tests do (MariaDB in a temporary folder and
# DataBaseds on free ports). Needs a normal build and python3-taurus (apt-get install python3-taurus).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/docs/tango-taurus-panel.png}
build=$here/build/normal
/usr/bin/python3 -c "import taurus" 2>/dev/null || { echo "python3-taurus is not installed" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
export QVLASER_PORTS_DIR=$work QVLASER_PORTS_ONLY=1
"$build/tools/sim/qvlaser-sim" --com 1 --profile gen3-picker >"$work/sim.log" 2>&1 &
pids+=($!)
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
sql_port=$(free_port)
tango_port=$(free_port)
mariadb-install-db --no-defaults --datadir="$work/data" --auth-root-authentication-method=normal \
  --skip-test-db --user=root >"$work/db.log" 2>&1
/usr/sbin/mariadbd --no-defaults --datadir="$work/data" --socket="$work/sock" --port="$sql_port" \
  --bind-address=127.0.0.1 --user=root --pid-file="$work/db.pid" >>"$work/db.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -S "$work/sock" ] && break; sleep 0.1; done
mariadb --no-defaults -S "$work/sock" -uroot -e "CREATE DATABASE tango;
  CREATE USER 'tango'@'127.0.0.1' IDENTIFIED BY 'tango'; GRANT ALL ON *.* TO 'tango'@'127.0.0.1';"
(cd /usr/share/tango-db && mariadb --no-defaults -S "$work/sock" -uroot tango \
  </usr/share/dbconfig-common/data/tango-db/install/mysql)
export MYSQL_USER=tango MYSQL_PASSWORD=tango MYSQL_HOST=127.0.0.1:$sql_port TANGO_HOST=127.0.0.1:$tango_port
/usr/lib/tango/DataBaseds 2 -ORBendPoint "giop:tcp:127.0.0.1:$tango_port" >"$work/databaseds.log" 2>&1 &
pids+=($!)
tango_admin --ping-database 30 >/dev/null
tango_admin --add-server qvlaser-tango/picture QVLaser lab/laser/1
"$build/tools/tango/qvlaser-tango" picture >"$work/server.log" 2>&1 &
pids+=($!)
device="lab/laser/1"
cat >"$work/form.py" <<PY
import sys, time
import tango
from taurus.external.qt import Qt
from taurus.qt.qtgui.application import TaurusApplication
from taurus.qt.qtgui.panel import TaurusForm

def fail(why):
    print("tango-picture: " + why, file=sys.stderr, flush=True)
    sys.exit(1)

# The laser identified and off, then switched on: the picture shows a laser running at its own
# currents, with the set points the server took from it (no client has written).
dev = tango.DeviceProxy("$device")
def wait_for(state, seconds):
    for _ in range(int(seconds * 10)):
        try:
            if str(dev.state()) == state and "pulseRate" in dev.get_attribute_list():
                return True
        except tango.DevFailed:
            pass
        time.sleep(0.1)
    return False
if not wait_for("OFF", 20):
    fail("the device never reached OFF")
dev.command_inout("LaserOn")
if not wait_for("ON", 20):
    fail("the device never reached ON")

app = TaurusApplication(sys.argv, cmd_line_parser=None)
form = TaurusForm()
# Debian 12's Taurus 5.0 cannot show DevEnum attributes (warmUp, triggerMode<n>) and fails on the
# Status label under Python 3.11, so the form leaves them out rather than showing empty rows.
names = ["State", "serialNumber", "firmware", "laserOn", "current1", "maxCurrent1", "frequency1",
         "pulseRate", "regulatorLevel", "regulatorOn", "errorTexts"]
form.setModel(["$device/" + n for n in names])
form.setWindowTitle("Taurus form: $device")
form.resize(760, 480)
form.show()

# Grab once the form shows what the device is: the State LED lit in Taurus's colour for ON and
# every set point filled in, checked in the widgets themselves.
deadline = time.monotonic() + 20
def ready():
    items = {i.getModelName().split("/")[-1]: i for i in form.getItems()}
    led = items["State"].readWidget()
    if not (led.ledStatus and led.ledColor == "green"):
        return False
    for n in ("current1", "frequency1", "pulseRate", "regulatorLevel"):
        w = items[n].writeWidget()
        if w is None or not w.text().strip():
            return False
        if abs(float(w.text()) - float(items[n].readWidget().text().split()[0])) > 1e-9:
            return False
    return True
def grab():
    if not ready():
        if time.monotonic() > deadline:
            fail("the form never showed the device as it is")
        Qt.QTimer.singleShot(200, grab)
        return
    # As tall as the rows need: no empty band above and below them.
    area = form.scrollArea
    rows = area.widget().layout().sizeHint().height()
    form.resize(760, form.height() - area.viewport().height() + rows + 2)
    app.processEvents()
    form.grab().save("$out")
    app.quit()
Qt.QTimer.singleShot(1000, grab)
app.exec_()
PY
xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/python3 "$work/form.py"
echo "wrote $out"
