"""The zvktech source tree, not the Python package.

From the directory above a checkout named zvktech, `import zvktech` would
otherwise give an empty namespace package and fail later, far from the
cause."""

raise ImportError(
    "this is the zvktech source tree, not the Python package: install it with 'pip install .' "
    "or 'make install', or import the built one with PYTHONPATH=build/python after 'make build'")
