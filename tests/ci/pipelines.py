#!/usr/bin/env python3
"""The example CI pipelines of docs/ci, checked for what a merchant relies on when copying one, and run.

    tests/ci/pipelines.py check DOCS_CI_DIR
    tests/ci/pipelines.py run DOCS_CI_DIR BUILD_DIR

check: every pipeline runs the scenarios with a JUnit file and a request log folder, and keeps both as artifacts
of every run, passed or failed. The GitHub ones also put the runner's Markdown summary on the run's page and show
the JUnit file with a reporting step that runs whatever the scenarios' step did; the one for a real shop takes its
settings from the pipeline's variables and its secret key from its secrets, and puts no expression inside a script.

run: the scenarios' command of each pipeline that runs against the sandbox, as written, with the pipeline's
variables, in a folder laid out like a checkout (its build/ the given build), the sandbox on free ports. It must
pass every scenario and leave the JUnit file, the request log, the sandbox's output and the summary where the
pipeline keeps them, and the sandbox stopped.
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

import yaml

UPLOAD_ACTION = "actions/upload-artifact@"
JUNIT_ACTION = "mikepenz/action-junit-report@"
SANDBOX_RUN = "docs/ci/sandbox-run.sh"


class Problems:
    def __init__(self):
        self.found = []

    def check(self, holds, where, what):
        if not holds:
            self.found.append(f"{where}: {what}")
        return holds


class Scenarios:
    """The step (or script line) of a pipeline that runs the scenarios."""

    def __init__(self, where, command, env, junit, logs):
        self.where, self.command, self.env, self.junit, self.logs = where, command, env, junit, logs

    @property
    def on_sandbox(self):
        return SANDBOX_RUN in self.command


def default_log_dir(ci_dir):
    script = (ci_dir / "sandbox-run.sh").read_text()
    match = re.search(r"^logs=\$\{TOVRA_LOG_DIR:-([^}]+)\}$", script, re.MULTILINE)
    if not match:
        raise SystemExit("sandbox-run.sh: no default for TOVRA_LOG_DIR found")
    return match.group(1)


def scenarios_of(where, command, env, log_dir):
    """The scenarios' command with its JUnit file and request log folder, or None for another command."""
    joined = re.sub(r"\\\n\s*", " ", command)
    match = re.search(re.escape(SANDBOX_RUN) + r"\s+(\S+)\s+(\S+)", joined)
    if match:
        return Scenarios(where, command, env, match.group(2), env.get("TOVRA_LOG_DIR", log_dir))
    if "tovra-run" in joined:
        junit = re.search(r"--junit\s+(\S+)", joined)
        logs = re.search(r"--request-log-dir\s+(\S+)", joined)
        return Scenarios(where, command, env, junit and junit.group(1), logs and logs.group(1))
    return None


def normalised(path):
    return str(path).strip().rstrip("/")


def is_gitlab(path):
    return path.name.startswith("gitlab")


def github_jobs(path, document, log_dir, problems):
    """Each job with its steps, the index of its scenarios' step and that step."""
    for job_name, job in document.get("jobs", {}).items():
        where = f"{path.name}: job {job_name}"
        steps = job.get("steps", [])
        env = {**document.get("env", {}), **job.get("env", {})}
        found = []
        for index, step in enumerate(steps):
            scenarios = scenarios_of(where, step.get("run", ""), {**env, **step.get("env", {})}, log_dir)
            if scenarios:
                found.append((index, scenarios))
        if problems.check(len(found) == 1, where, f"expected one step that runs the scenarios, found {len(found)}"):
            yield job, steps, found[0][0], found[0][1]


def gitlab_jobs(path, document, log_dir, problems):
    jobs = {name: job for name, job in document.items() if isinstance(job, dict) and "script" in job}
    problems.check(jobs, path.name, "no job with a script")
    for job_name, job in jobs.items():
        where = f"{path.name}: job {job_name}"
        env = {**document.get("variables", {}), **job.get("variables", {})}
        found = [s for s in (scenarios_of(where, line, env, log_dir) for line in job["script"]) if s]
        if problems.check(len(found) == 1, where, "expected one script line that runs the scenarios"):
            yield job, found[0]


def check_github(path, document, log_dir, problems):
    for job, steps, index, scenarios in github_jobs(path, document, log_dir, problems):
        at, junit, logs = scenarios.where, scenarios.junit, scenarios.logs
        problems.check(junit is not None, at, "the scenarios' step writes no JUnit file (--junit)")
        problems.check(logs is not None, at, "the scenarios' step names no request log folder")
        problems.check('--summary-markdown "$GITHUB_STEP_SUMMARY"' in scenarios.command, at,
                       'the scenarios\' step does not write --summary-markdown "$GITHUB_STEP_SUMMARY"')
        problems.check(any("bench.sh build" in s.get("run", "") for s in steps[:index]), at,
                       "no bench.sh build before the scenarios' step")

        later = steps[index + 1:]
        uploads = [s for s in later if s.get("uses", "").startswith(UPLOAD_ACTION)]
        if problems.check(len(uploads) == 1, at, "expected one upload-artifact step after the scenarios' step"):
            upload = uploads[0]
            problems.check(upload.get("if") == "always()", at, "the upload step does not run on failure (if: always())")
            kept = {normalised(p) for p in str(upload.get("with", {}).get("path", "")).splitlines() if p.strip()}
            for name, wanted in (("the JUnit file", junit), ("the request log folder", logs)):
                problems.check(wanted is None or normalised(wanted) in kept, at,
                               f"the upload step does not keep {name} {wanted}")

        reports = [s for s in later if s.get("uses", "").startswith(JUNIT_ACTION)]
        if problems.check(len(reports) == 1, at, f"expected one {JUNIT_ACTION} step after the scenarios' step"):
            report = reports[0]
            problems.check(report.get("if") == "always()", at, "the JUnit report step does not run on failure")
            problems.check(report.get("with", {}).get("report_paths") == junit, at,
                           f"the JUnit report step does not read {junit}")
            problems.check(job.get("permissions", {}).get("checks") == "write", at,
                           "the JUnit report step needs permissions: checks: write")

        if not scenarios.on_sandbox:
            check_real_shop(steps, scenarios, problems)


def check_real_shop(steps, scenarios, problems):
    at, env = scenarios.where, scenarios.env
    problems.check(env.get("TOVRA_SECRET_KEY") == "${{ secrets.TOVRA_SECRET_KEY }}", at,
                   "the secret key does not come from the secret TOVRA_SECRET_KEY")
    for option, variable in (("--catalogue-url", "TOVRA_CATALOGUE_URL"), ("--prepare-url", "TOVRA_PREPARE_URL"),
                             ("--complete-url", "TOVRA_COMPLETE_URL"), ("--service-id", "TOVRA_SERVICE_ID"),
                             ("--merchant-user-id", "TOVRA_MERCHANT_USER_ID"),
                             ("--merchant-trans-id", "TOVRA_MERCHANT_TRANS_ID")):
        problems.check(f'{option} "${variable}"' in scenarios.command, at, f"{option} is not given ${variable}")
        problems.check(env.get(variable) == f"${{{{ vars.{variable} }}}}", at,
                       f"{variable} does not come from the variable vars.{variable}")
    problems.check(any("vars.TOVRA_PUBLIC_KEY" in str(s.get("env", {})) for s in steps), at,
                   "the public key does not come from the variable vars.TOVRA_PUBLIC_KEY")
    for step in steps:
        # An expression inside a script is pasted into it before the shell reads it; values go through env.
        problems.check("${{" not in step.get("run", ""), at, f"an expression inside the script of: {step.get('name')}")
        problems.check("secrets." not in str(step.get("with", {})), at,
                       f"a secret handed to the action of: {step.get('name')}")


def check_gitlab(path, document, log_dir, problems):
    for job, scenarios in gitlab_jobs(path, document, log_dir, problems):
        at, junit, logs = scenarios.where, scenarios.junit, scenarios.logs
        artifacts = job.get("artifacts", {})
        problems.check(artifacts.get("when") == "always", at, "the artifacts are not kept on failure (when: always)")
        problems.check(artifacts.get("reports", {}).get("junit") == junit, at,
                       f"artifacts:reports:junit is not the JUnit file {junit}")
        kept = {normalised(p) for p in artifacts.get("paths", [])}
        for name, wanted in (("the JUnit file", junit), ("the request log folder", logs)):
            problems.check(normalised(wanted) in kept, at, f"artifacts:paths does not keep {name} {wanted}")


def pipelines(ci_dir):
    for path in sorted(ci_dir.glob("*.yml")):
        yield path, yaml.safe_load(path.read_text())


def check(ci_dir, problems):
    log_dir = default_log_dir(ci_dir)
    found = list(pipelines(ci_dir))
    problems.check(any(is_gitlab(path) for path, _ in found), str(ci_dir), "no GitLab pipeline")
    problems.check(len([path for path, _ in found if not is_gitlab(path)]) >= 2, str(ci_dir),
                   "expected the sandbox's and a real shop's GitHub pipelines")
    for path, document in found:
        (check_gitlab if is_gitlab(path) else check_github)(path, document, log_dir, problems)
    return len(found)


def run_on_sandbox(scenarios, source_dir, build_dir, summary_name, problems):
    at = scenarios.where
    with tempfile.TemporaryDirectory() as checkout:
        checkout = pathlib.Path(checkout)
        # A checkout's layout: the script finds bench.sh through docs/, the programs through build/.
        (checkout / "docs").symlink_to(source_dir / "docs")
        (checkout / "build").symlink_to(build_dir)
        summary = checkout / summary_name
        env = {"PATH": os.environ["PATH"], "HOME": str(checkout), "LANG": "C.UTF-8",
               "TOVRA_CATALOGUE_PORT": "0", "TOVRA_MERCHANT_PORT": "0", "GITHUB_STEP_SUMMARY": str(summary),
               **{name: str(value) for name, value in scenarios.env.items()}}
        result = subprocess.run(["bash", "-e", "-c", scenarios.command], cwd=checkout, env=env,
                                capture_output=True, text=True, timeout=120)
        if not problems.check(result.returncode == 0, at, f"exited {result.returncode}:\n{result.stdout}{result.stderr}"):
            return
        cases = ElementTree.parse(checkout / scenarios.junit).getroot().iter("testcase")
        verdicts = [[child.tag for child in case] for case in cases]
        problems.check(verdicts and all(not any(tag in ("failure", "error", "skipped") for tag in tags)
                                        for tags in verdicts), at, f"not every scenario passed: {verdicts}")
        logs = checkout / scenarios.logs
        request_logs = [p for p in logs.glob("*.log") if re.fullmatch(r"[0-9]{8}\.log", p.name)]
        problems.check(request_logs and "/prepare" in request_logs[0].read_text(), at,
                       f"no request log with the exchanges in {scenarios.logs}")
        problems.check(summary.is_file() and summary.stat().st_size > 0, at, f"no summary in {summary_name}")
        # The sandbox removes its pid file when it has stopped.
        problems.check(not (logs / "tovra-sandbox.pid").exists(), at, "the sandbox did not stop")
        problems.check("Catalogue:" in (logs / "tovra-sandbox.out").read_text(), at,
                       "the log folder does not keep the sandbox's output")


def run(ci_dir, build_dir, problems):
    log_dir = default_log_dir(ci_dir)
    source_dir = ci_dir.resolve().parent.parent
    ran = 0
    for path, document in pipelines(ci_dir):
        if is_gitlab(path):
            found = [(scenarios, None) for _, scenarios in gitlab_jobs(path, document, log_dir, problems)]
        else:
            found = [(scenarios, "step-summary.md") for *_, scenarios in github_jobs(path, document, log_dir, problems)]
        for scenarios, github_summary in found:
            if not scenarios.on_sandbox:
                continue
            summary = github_summary or re.search(r"--summary-markdown\s+(\S+)", scenarios.command).group(1)
            run_on_sandbox(scenarios, source_dir, build_dir, summary, problems)
            ran += 1
    problems.check(ran >= 2, str(ci_dir), "expected a GitHub and a GitLab pipeline on the sandbox")
    return ran


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("check", "run") or (sys.argv[1] == "run") != (len(sys.argv) == 4):
        raise SystemExit(__doc__)
    ci_dir = pathlib.Path(sys.argv[2])
    problems = Problems()
    if sys.argv[1] == "check":
        count = check(ci_dir, problems)
        done = f"{count} pipelines checked"
    else:
        count = run(ci_dir, pathlib.Path(sys.argv[3]).resolve(), problems)
        done = f"{count} pipelines ran"
    for problem in problems.found:
        print(problem, file=sys.stderr)
    print(f"{done}, {len(problems.found)} problems")
    return 1 if problems.found else 0


if __name__ == "__main__":
    sys.exit(main())
