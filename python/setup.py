# The metadata is in pyproject.toml.  The package ships compiled files (the
# engine's shared object and the library it loads) that know no Python: the
# wheel is tagged for any CPython 3 and one platform, given by CMake in
# REGFIT_WHEEL_PLATFORM (python/CMakeLists.txt).
import os

from setuptools import setup
from setuptools.dist import Distribution
from wheel.bdist_wheel import bdist_wheel


class BinaryDistribution(Distribution):
    def has_ext_modules(self):
        return True


class PlatformWheel(bdist_wheel):
    def get_tag(self):
        return "py3", "none", os.environ["REGFIT_WHEEL_PLATFORM"]


setup(
    distclass=BinaryDistribution,
    cmdclass={"bdist_wheel": PlatformWheel},
    packages=["regfit"],
    package_data={"regfit": ["*.so", "*.so.*", "py.typed"]},
    include_package_data=False,
)
