#!/usr/bin/env python3
"""Runs the shell steps of one of docs/ci's workflow files in a directory, as the CI service
would: GitHub's `run` steps one by one (each with `bash -e`, stopping at the first that
fails, `if:` read as the event asks), GitLab's `script` lines in one shell. The steps that
install notesweep are passed over: the test puts it on PATH.

usage: run_ci_steps.py github|gitlab FILE DIR [NAME=VALUE]...
Prints one line per step run, "<status> <name>", and exits with the last status.
"""
import os
import re
import subprocess
import sys

import yaml


def github(path, cwd, env):
    with open(path) as f:
        workflow = yaml.safe_load(f)
    event = env.get("EVENT", "push")
    status = 0
    for job in workflow["jobs"].values():
        job_env = dict(env)
        for key, value in (job.get("env") or {}).items():
            job_env[key] = re.sub(r"\$\{\{\s*github\.base_ref\s*\}\}", env.get("BASE_REF", ""), str(value))
        for step in job["steps"]:
            if "run" not in step or step.get("name", "").startswith("Install"):
                continue
            condition = step.get("if", "")
            if "pull_request" in condition and event != "pull_request":
                continue
            status = subprocess.run(["bash", "-e", "-c", step["run"]], cwd=cwd, env=job_env).returncode
            print(status, step["name"], flush=True)
            if status != 0:
                return status
    return status


def gitlab(path, cwd, env):
    with open(path) as f:
        jobs = yaml.safe_load(f)
    status = 0
    for name, job in jobs.items():
        script = "\n".join(job["script"])
        status = subprocess.run(["bash", "-e", "-c", script], cwd=cwd, env=env).returncode
        print(status, name, flush=True)
        if status != 0:
            return status
    return status


def main():
    kind, path, cwd = sys.argv[1:4]
    env = dict(os.environ)
    for pair in sys.argv[4:]:
        name, _, value = pair.partition("=")
        env[name] = value
    sys.exit((github if kind == "github" else gitlab)(path, cwd, env))


if __name__ == "__main__":
    main()
