def test_import():
    import qmt3642
