// shapewell sources arrive per module.
