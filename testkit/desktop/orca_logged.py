"""Runs Orca (voice off) with its debug log, the file named first on the
command line, written line by line: Orca's own run keeps the file's last
few kilobytes in memory, and a test must read what it said as it says it."""

import builtins
import runpy
import sys

log = sys.argv[1]
real_open = builtins.open


def open_log_by_lines(file, mode='r', *args, **kwargs):
    if file == log and 'w' in mode:
        return real_open(file, mode, buffering=1, encoding='utf-8')
    return real_open(file, mode, *args, **kwargs)


builtins.open = open_log_by_lines
sys.argv = ['orca', '--replace', '--disable', 'speech', '--debug-file', log]
runpy.run_path('/usr/bin/orca', run_name='__main__')
