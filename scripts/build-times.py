#!/usr/bin/env python3
"""Where the time of a build went, from its .ninja_log.

    python3 scripts/build-times.py build/.ninja_log [count]

Prints the wall time from the first job's start to the last one's end, the
sum of the job times by kind (library, test, fuzz-replay and benchmark
objects, precompiled headers, links, data made by the tools) and the
targets and jobs that took longest. On a machine whose cores are all busy
the job time is the CPU the build needed. A job with several outputs (a
data rule) counts once; a job run again counts with its last run.
"""
import collections
import re
import sys


def read_jobs(path):
    jobs = {}
    with open(path) as log:
        for line in log:
            if line.startswith('#'):
                continue
            fields = line.rstrip('\n').split('\t')
            if len(fields) != 5:
                continue
            start, end, _, out, command = fields
            jobs[out] = (int(start), int(end), command)
    # One job per command run: the outputs of one rule share start, end and
    # command hash.
    runs = {}
    for out, (start, end, command) in jobs.items():
        runs.setdefault((start, end, command), out)
    return [(out, start, end) for (start, end, _), out in runs.items()]


def target_of(out):
    m = re.search(r'CMakeFiles/([^/]+)\.dir/', out)
    return m.group(1) if m else out.split('/')[0]


def kind_of(out):
    name = out.rsplit('/', 1)[-1]
    target = target_of(out)
    test = target.startswith('test_') or re.search(r'_test_(main|support)$', target) or name.startswith('test_')
    if out.endswith('.gch'):
        return 'precompiled header'
    if out.endswith('.o'):
        if test:
            return 'test object'
        if target.startswith('fuzz_') or 'fuzz_replay' in target:
            return 'fuzz-replay object'
        if out.startswith('bench/'):
            return 'benchmark object'
        return 'library/program object'
    if out.endswith('.a'):
        return 'archive'
    if test:
        return 'test link'
    if name.startswith('fuzz_'):
        return 'fuzz-replay link'
    if out.startswith('bench/'):
        return 'benchmark link'
    if '.' not in name:
        return 'program link'
    return 'data and other steps'


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    jobs = read_jobs(sys.argv[1])
    if not jobs:
        sys.exit('no jobs in ' + sys.argv[1])
    wall = (max(e for _, _, e in jobs) - min(s for _, s, _ in jobs)) / 1000
    by_kind = collections.Counter()
    jobs_of_kind = collections.Counter()
    by_target = collections.Counter()
    for out, start, end in jobs:
        seconds = (end - start) / 1000
        kind = kind_of(out)
        by_kind[kind] += seconds
        jobs_of_kind[kind] += 1
        by_target[(kind, target_of(out))] += seconds
    total = sum(by_kind.values())
    print(f'wall {wall:.0f} s, job time {total:.0f} s ({total / wall:.2f} jobs at once), {len(jobs)} jobs')
    for kind, seconds in by_kind.most_common():
        print(f'  {kind:24s} {seconds:8.0f} s {jobs_of_kind[kind]:5d} jobs {100 * seconds / total:5.1f} %')
    print('targets:')
    for (kind, target), seconds in by_target.most_common(count):
        print(f'  {seconds:8.1f} s  {target} ({kind})')
    print('jobs:')
    for out, start, end in sorted(jobs, key=lambda j: j[1] - j[2])[:count]:
        print(f'  {(end - start) / 1000:8.1f} s  {out}')


if __name__ == '__main__':
    main()
