#!/usr/bin/python3
"""The archive scan on a Dask LocalCluster, timed from the first task submitted to the last result.

    scan_cluster.py WORKERS OUT SOURCE...

Starts a LocalCluster of WORKERS single-threaded worker processes, scans the sources into task
files in OUT (emptied first) and prints one JSON object: the cluster's start, the tasks' run time,
the tasks, messages and failures, and the CPU seconds of this client and of the workers.
"""

import json
import os
import resource
import shutil
import sys
import time

from distributed import Client, LocalCluster

import orvela.scan as cluster_scan


def worker_cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def main():
    workers, out, sources = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    shutil.rmtree(out, ignore_errors=True)
    began = time.monotonic()
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        client.run(lambda: None)  # every worker up
        started = time.monotonic() - began
        before = sum(client.run(worker_cpu).values())
        client_before = worker_cpu()
        totals = cluster_scan.scan(client, sources, out)
        workers_cpu = sum(client.run(worker_cpu).values()) - before
        client_cpu = worker_cpu() - client_before
    print(json.dumps({
        "start_seconds": started,
        "task_seconds": totals.seconds,
        "tasks": totals.tasks,
        "messages": totals.messages,
        "errors": totals.errors,
        "failures": len(totals.failures),
        "workers_cpu": workers_cpu,
        "client_cpu": client_cpu,
    }))
    return 0 if not totals.failures else 1


if __name__ == "__main__":
    sys.exit(main())
