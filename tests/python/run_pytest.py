#!/usr/bin/python3
"""Runs one test file with pytest for ctest. Exit 77 (ctest's skip) when
pytest is missing or every test in the file skipped; a file that collects
no tests at all (pytest's exit 5) is a failure, not a pass."""

import sys

SKIP = 77


class Outcomes:
    def __init__(self):
        self.passed = 0
        self.skipped = 0

    def pytest_runtest_logreport(self, report):
        if report.when == "call" and report.passed:
            self.passed += 1
        elif report.skipped:
            self.skipped += 1


def main():
    try:
        import pytest
    except ImportError:
        print("pytest is missing (python3-pytest): skipped")
        return SKIP
    outcomes = Outcomes()
    status = pytest.main(["-q", "-p", "no:cacheprovider", *sys.argv[1:]], plugins=[outcomes])
    if status == pytest.ExitCode.NO_TESTS_COLLECTED:
        print(f"no tests collected from {' '.join(sys.argv[1:])}")
        return 1
    if status == pytest.ExitCode.OK and outcomes.passed == 0 and outcomes.skipped > 0:
        return SKIP
    return int(status)


if __name__ == "__main__":
    sys.exit(main())
