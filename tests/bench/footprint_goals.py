#!/usr/bin/env python3
"""Halvora against the floor in the figures that have goals: medians of a side-by-side run (modes
shown and hidden), their ratio or difference, and whether each goal is met.
usage: footprint_goals.py OUTDIR"""
import glob, json, statistics, sys

# (figure, mode, value of one session, goal kind, goal)
GOALS = [
    ('launch to first command answered (ms)', 'shown', lambda d: d['first_answer_ms'], 'ratio', 1.03),
    ('launch to window mapped (ms)', 'shown', lambda d: d['mapped_ms'], 'ratio', 1.03),
    ('CPU of the tree, first 8 s, window shown (ms)', 'shown', lambda d: d['at_8s']['cpu_ms'], 'ratio', 1.10),
    ('memory at 8 s, --autostart (MiB)', 'hidden', lambda d: d['at_8s']['alone_pss_mib'], 'difference', 4),
    ('memory at 8 s, window shown (MiB)', 'shown', lambda d: d['at_8s']['alone_pss_mib'], 'difference', 6),
    # In the tray mode the floor is the tray floor: a tray icon and menu, no web engine.
    ('in the tray: memory at 8 s (MiB)', 'tray', lambda d: d['at_8s']['alone_pss_mib'], 'ratio', 1.8),
    ('in the tray: memory at 60 s (MiB)', 'tray', lambda d: d['at_60s']['alone_pss_mib'], 'ratio', 1.8),
    ('in the tray: CPU of the tree, first 8 s (ms)', 'tray', lambda d: d['at_8s']['cpu_ms'], 'ratio', 3.0),
]


def sessions(out):
    """Sessions by (program, mode), leaving out those that failed their checks."""
    runs = {}
    for f in sorted(glob.glob(f'{out}/*.json')):
        d = json.load(open(f))
        if d.get('exit_status_before_stop') is not None:
            continue
        if d['mode'] == 'shown' and (d.get('first_answer_outcome') not in ('ok', 'rejected') or d.get('mapped_ms') is None):
            continue
        if d['mode'] == 'hidden' and (d.get('bridge_check') not in ('ok', 'rejected') or d.get('window_viewable_at_8s')):
            continue
        if d['mode'] == 'tray' and d.get('window_viewable_at_60s'):
            continue
        if d['mode'] == 'reopen' and (d.get('reopen_mapped_ms') is None or d.get('window_viewable_after_linger')):
            continue
        who = 'halvora' if d['name'] == 'Halvora' else 'floor'
        runs.setdefault((who, d['mode']), []).append(d)
    return runs


def main():
    runs = sessions(sys.argv[1])
    print(f'{"figure":48} {"floor":>8} {"halvora":>8} {"result":>9} {"goal":>8}  met  (rounds)')
    for label, mode, get, kind, goal in GOALS:
        floor = [get(d) for d in runs.get(('floor', mode), [])]
        halvora = [get(d) for d in runs.get(('halvora', mode), [])]
        if not floor or not halvora:
            print(f'{label:48} {"-":>8} {"-":>8}')
            continue
        f, h = statistics.median(floor), statistics.median(halvora)
        if kind == 'ratio':
            result, shown_goal, met = f'{h / f:.2f}', f'<= {goal:.2f}', h / f <= goal
        else:
            result, shown_goal, met = f'{h - f:+.1f}', f'<= +{goal}', h - f <= goal
        print(f'{label:48} {f:8.0f} {h:8.0f} {result:>9} {shown_goal:>8}  {"yes" if met else "no ":3}  '
              f'({len(floor)}/{len(halvora)})')
    reopen_goals(runs)
    print('memory: PSS of the process tree, a page counted as shared only among the tree\'s own processes')


def reopen_goals(runs):
    """The window in a process of its own (mode reopen, Halvora only) against the floor's shown launch and
    the tray floor (mode tray)."""
    def median(who, mode, get):
        values = []
        for d in runs.get((who, mode), []):
            try:
                values.append(get(d))
            except (KeyError, TypeError):
                pass
        return statistics.median(values) if values else None
    rows = [
        ('window asked for, not running: to mapped (ms)', median('floor', 'shown', lambda d: d['mapped_ms']),
         median('halvora', 'reopen', lambda d: d['reopen_mapped_ms']), 'ratio', 1.15),
        ('window asked for: to first command answered (ms)', median('floor', 'shown', lambda d: d['first_answer_ms']),
         median('halvora', 'reopen', lambda d: d['reopen_first_answer_ms']), 'ratio', 1.15),
        ('window asked for, running hidden: to mapped (ms)', 0,
         median('halvora', 'reopen', lambda d: d['reopen_hidden_mapped_ms']), 'below', 60),
    ]
    floor_shown = median('floor', 'shown', lambda d: d['at_8s']['alone_pss_mib'])
    tray_floor = median('floor', 'tray', lambda d: d['at_8s']['alone_pss_mib'])
    rows.append(('memory, window shown (floor shown + tray floor)',
                 None if floor_shown is None or tray_floor is None else floor_shown + tray_floor,
                 median('halvora', 'reopen', lambda d: d['shown']['alone_pss_mib']), 'difference', 12))
    rows.append(('memory after the linger (tray floor)', tray_floor,
                 median('halvora', 'reopen', lambda d: d['after_linger']['alone_pss_mib']), 'ratio', 1.8))
    for label, f, h, kind, goal in rows:
        if f is None or h is None:
            print(f'{label:48} {"-":>8} {"-":>8}')
            continue
        if kind == 'ratio':
            result, shown_goal, met = f'{h / f:.2f}', f'<= {goal:.2f}', h / f <= goal
        elif kind == 'below':
            result, shown_goal, met = f'{h:.0f}', f'< {goal}', h < goal
        else:
            result, shown_goal, met = f'{h - f:+.1f}', f'<= +{goal}', h - f <= goal
        print(f'{label:48} {f:8.0f} {h:8.0f} {result:>9} {shown_goal:>8}  {"yes" if met else "no ":3}')


main()
