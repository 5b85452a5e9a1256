#!/usr/bin/python3
"""Prints where this interpreter looks for packages installed under PREFIX,
relative to PREFIX: the first of its site directories in PREFIX/lib (on
Debian lib/python3.11/dist-packages for /usr/local, lib/python3/dist-packages
for /usr; a virtual environment's own site-packages). A prefix it does not
search gets the standard layout's directory and exit status 1.

    site_dir.py PREFIX
"""

import os
import site
import sys
import sysconfig


def main():
    prefix = os.path.abspath(sys.argv[1])
    for directory in site.getsitepackages():
        relative = os.path.relpath(directory, prefix)
        if relative.split(os.sep)[0] in ("lib", "lib64"):
            print(relative)
            return 0
    paths = sysconfig.get_paths("posix_prefix", vars={"base": prefix, "platbase": prefix})
    print(os.path.relpath(paths["platlib"], prefix))
    return 1


if __name__ == "__main__":
    sys.exit(main())
