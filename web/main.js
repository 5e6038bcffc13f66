import { desktopAPI } from './services/desktopAPI.js'

if (desktopAPI.isDesktop) window.desktopAPI = desktopAPI

const app = document.getElementById('app')
const title = document.createElement('h1')
title.textContent = 'Orvane Pellan'
const version = document.createElement('p')
version.textContent = `Version ${desktopAPI.clientVersion}`
app.append(title, version)
