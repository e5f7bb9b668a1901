"""Simulated NAS devices for tests and demos (standard library only)."""
