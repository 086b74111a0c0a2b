#!/usr/bin/env python3
# A Qt 5 QPlainTextEdit for the typing tests: its content is mirrored, percent-encoded, into
# the window title ("sink:{text}:end"); Escape clears it.
import sys
import urllib.parse

from PyQt5.QtCore import Qt
from PyQt5.QtWidgets import QApplication, QPlainTextEdit


class Sink(QPlainTextEdit):
    def __init__(self):
        super().__init__()
        self.textChanged.connect(self.mirror)
        self.mirror()

    def mirror(self):
        self.setWindowTitle("sink:" + urllib.parse.quote(self.toPlainText(), safe="") + ":end")

    def keyPressEvent(self, event):
        if event.key() == Qt.Key_Escape:
            self.clear()
        else:
            super().keyPressEvent(event)


app = QApplication(sys.argv)
sink = Sink()
sink.resize(600, 300)
sink.show()
sys.exit(app.exec_())
