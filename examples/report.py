"""Report example: shows the engine's version and its coordinate helpers."""

import tabulon


def main() -> None:
    print(f"tabulon {tabulon.version()}")
    for col in (1, 26, 27, 702, 703, 16384):
        print(f"column {col:>5} -> {tabulon.column_number_to_letter(col)}")
    for row, col in ((1, 1), (10, 28), (1048576, 16384)):
        print(f"cell ({row}, {col}) -> {tabulon.get_letter_coordinate(row, col)}")


if __name__ == "__main__":
    main()
