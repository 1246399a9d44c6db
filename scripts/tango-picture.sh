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

dev = tango.DeviceProxy("$device")
for _ in range(200):
    try:
        if str(dev.state()) == "OFF" and "pulseRate" in dev.get_attribute_list():
            break
    except tango.DevFailed:
        pass
    time.sleep(0.1)
app = TaurusApplication(sys.argv, cmd_line_parser=None)
form = TaurusForm()
names = ["State", "Status", "serialNumber", "firmware", "laserOn", "warmUp", "current1",
         "maxCurrent1", "triggerMode1", "frequency1", "pulseRate", "regulatorLevel", "regulatorOn",
         "errorTexts"]
form.setModel(["$device/" + n for n in names])
form.setWindowTitle("Taurus form: lab/laser/1")
form.resize(760, 640)
form.show()
def grab():
    form.grab().save("$out")
    app.quit()
Qt.QTimer.singleShot(4000, grab)
app.exec_()
PY
xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/python3 "$work/form.py"
echo "wrote $out"
