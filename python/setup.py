# The metadata is in pyproject.toml.  The package ships compiled files: the
# module and the shared library it loads, so the wheel is tagged for one
# Python and one platform.
from setuptools import setup
from setuptools.dist import Distribution


class BinaryDistribution(Distribution):
    def has_ext_modules(self):
        return True


setup(
    distclass=BinaryDistribution,
    packages=["regfit"],
    package_data={"regfit": ["*.so", "*.so.*", "py.typed"]},
    include_package_data=False,
)
