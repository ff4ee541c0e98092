"""QGIS without a display, for the checks of tests/qgis: start() once, then
finish(status) to leave without QGIS's exit-time teardown (which can crash
after the checks are done)."""
import os
import sys

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.core import QgsApplication  # noqa: E402
from qgis.PyQt.QtCore import QDate, QDateTime, QTime  # noqa: E402

_app = None
failures = 0


def start():
    global _app
    QgsApplication.setPrefixPath("/usr", True)
    _app = QgsApplication([], False)
    _app.initQgis()
    return _app


def check(what, ok, detail=""):
    global failures
    if ok:
        print("ok: " + what)
    else:
        failures += 1
        print("FAIL: " + what + (" (" + str(detail) + ")" if detail != "" else ""), file=sys.stderr)


def plain(value):
    """A provider's attribute value as Python's sqlite3 gives it."""
    if value is None or (hasattr(value, "isNull") and value.isNull()):
        return None
    if isinstance(value, QDateTime):  # a stored date or timestamp, as GDAL parses it
        return value.toString("yyyy-MM-dd" if value.time() == QTime(0, 0) else "yyyy-MM-dd HH:mm:ss")
    if isinstance(value, QDate):
        return value.toString("yyyy-MM-dd")
    return value


def finish():
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(1 if failures else 0)
