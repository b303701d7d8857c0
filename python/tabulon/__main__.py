"""``python -m tabulon grep ...``: the same as the ``tabulon`` console script."""

import sys

from .cli import main

sys.exit(main())
