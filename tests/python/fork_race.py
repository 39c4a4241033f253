"""A child forked while another thread of the parent works must still run: the
script forks a number of times while a second thread repeats `churn`, and each
child runs `child` and exits. Any lock held across fork() would hang or kill the
child."""

import os
import subprocess
import sys
import textwrap

TEMPLATE = r'''
import os, threading
from vellum import _core
{setup}
stop = False
def churn():
    while not stop:
{churn}
t = threading.Thread(target=churn)
t.start()
for _ in range({forks}):
    pid = os.fork()
    if pid == 0:
{child}
        os._exit(0)
    assert os.waitpid(pid, 0)[1] == 0
stop = True
t.join()
print("done")
'''


def run_fork_race(*, setup, churn, child, forks, timeout):
    script = TEMPLATE.format(setup=textwrap.dedent(setup), churn=textwrap.indent(textwrap.dedent(churn), " " * 8),
                             child=textwrap.indent(textwrap.dedent(child), " " * 8), forks=forks)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run([sys.executable, "-W", "ignore", "-c", script], capture_output=True, text=True, env=env,
                         timeout=timeout)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "done"
